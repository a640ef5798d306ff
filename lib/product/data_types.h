// Data-type codes: the meaning of every stored data code in a product or raw
// product.  Most 8-bit types have a 16-bit twin; code 0 of an 8-bit type
// means "no data".
#pragma once

inline constexpr int DT_XHDR = 0;     // extended header
inline constexpr int DT_DBT = 1;      // total power
inline constexpr int DT_DBZ = 2;      // reflectivity
inline constexpr int DT_V = 3;        // mean velocity
inline constexpr int DT_W = 4;        // spectrum width
inline constexpr int DT_ZDR = 5;      // differential reflectivity
inline constexpr int DT_ORAIN = 6;    // old rainfall rate
inline constexpr int DT_DBZC = 7;     // corrected reflectivity
inline constexpr int DT_DBT2 = 8;
inline constexpr int DT_DBZ2 = 9;
inline constexpr int DT_V2 = 10;
inline constexpr int DT_W2 = 11;
inline constexpr int DT_ZDR2 = 12;
inline constexpr int DT_R = 13;       // rain rate
inline constexpr int DT_KDP = 14;     // specific differential phase
inline constexpr int DT_KDP2 = 15;
inline constexpr int DT_PHIDP = 16;   // differential phase
inline constexpr int DT_VC = 17;      // corrected velocity
inline constexpr int DT_SQI = 18;     // signal quality index
inline constexpr int DT_RHOHV = 19;   // correlation coefficient
inline constexpr int DT_RHOHV2 = 20;
inline constexpr int DT_DBZC2 = 21;
inline constexpr int DT_VC2 = 22;
inline constexpr int DT_SQI2 = 23;
inline constexpr int DT_PHIDP2 = 24;
inline constexpr int DT_LDRH = 25;    // linear depolarisation ratio, horizontal
inline constexpr int DT_LDRH2 = 26;
inline constexpr int DT_LDRV = 27;    // linear depolarisation ratio, vertical
inline constexpr int DT_LDRV2 = 28;
inline constexpr int DT_FLAGS = 29;   // bin flags
inline constexpr int DT_FLAGS2 = 30;
inline constexpr int DT_UNNAMED31 = 31;  // no name of its own ("XXXXXX")
inline constexpr int DT_HEIGHT = 32;
inline constexpr int DT_VIL = 33;
inline constexpr int DT_NULL = 34;    // not applicable
inline constexpr int DT_SHEAR = 35;
inline constexpr int DT_DIVERG = 36;
inline constexpr int DT_RAIN = 37;    // rainfall accumulation
inline constexpr int DT_USER = 38;
inline constexpr int DT_OTHER = 39;
inline constexpr int DT_DEFORM = 40;
inline constexpr int DT_VERT_V = 41;
inline constexpr int DT_SPEED = 42;
inline constexpr int DT_DIRECT = 43;
inline constexpr int DT_AXIS = 44;
inline constexpr int DT_TIME = 45;
inline constexpr int DT_RHOH = 46;
inline constexpr int DT_RHOH2 = 47;
inline constexpr int DT_RHOV = 48;
inline constexpr int DT_RHOV2 = 49;
inline constexpr int DT_PHIH = 50;
inline constexpr int DT_PHIH2 = 51;
inline constexpr int DT_PHIV = 52;
inline constexpr int DT_PHIV2 = 53;

// Number of data types (codes 0..DT_COUNT-1).
inline constexpr int DT_COUNT = 54;
