// Product-type codes, stored in the product_type field of every product.
#pragma once

// Each code is also the row index of the type table in product_types.cpp, so codes must stay
// consecutive from 1; 0 and any number outside 1..PT_LAST read as the unknown row.
inline constexpr int PT_PPI = 1;
inline constexpr int PT_RHI = 2;
inline constexpr int PT_CAPPI = 3;
inline constexpr int PT_XSECT = 4;
inline constexpr int PT_TOPS = 5;
inline constexpr int PT_TRACK = 6;
inline constexpr int PT_RAIN1 = 7;
inline constexpr int PT_RAINN = 8;
inline constexpr int PT_VVP = 9;
inline constexpr int PT_VIL = 10;
inline constexpr int PT_SHEAR = 11;
inline constexpr int PT_WARN = 12;
inline constexpr int PT_CATCH = 13;
inline constexpr int PT_RTI = 14;
// RAW is the one type whose directory comes from NIMB_PRODUCT_RAW, and the one removed by
// product_type_in_group3_not_raw.
inline constexpr int PT_RAW = 15;
inline constexpr int PT_MAX = 16;
inline constexpr int PT_USER = 17;
inline constexpr int PT_VUSER = 18;
inline constexpr int PT_OTHER = 19;
inline constexpr int PT_STAT = 20;
inline constexpr int PT_SLINE = 21;
inline constexpr int PT_WIND = 22;
inline constexpr int PT_BEAM = 23;
inline constexpr int PT_TEXT = 24;
inline constexpr int PT_FCAST = 25;
inline constexpr int PT_NDOP = 26;
inline constexpr int PT_IMAGE = 27;
inline constexpr int PT_COMP = 28;
inline constexpr int PT_TDWR = 29;
inline constexpr int PT_GAGE = 30;
inline constexpr int PT_DWELL = 31;
inline constexpr int PT_SRI = 32;
inline constexpr int PT_BASE = 33;
// A new code past this one needs PT_LAST raised and a table row added, and must stay below 64
// because type sets are 64-bit masks.
inline constexpr int PT_HMAX = 34;

// Highest product-type code.
inline constexpr int PT_LAST = 34;
