/*
 * Checks set_color_scale_from_setup, which copies a colour scale from a setup's per-colour-class
 * definitions into a product header. Each test builds a zeroed header whose data type falls in a
 * chosen colour class, fills or poisons the setup, runs the call and reads the header's colour
 * scale back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "product/color_from_setup.h"
#include "product/data_type_names.h"

namespace {

// The EXPECT confirms that the chosen data type maps back to the same class, so a test cannot
// quietly exercise another class's setup entry.
product_header header_of_class(int color_class) {
    product_header h;
    std::memset(&h, 0, sizeof h);
    h.config.data_type = static_cast<uint16_t>(color_class_data_type(color_class));
    EXPECT_EQ(data_type_color_class(h.config.data_type), color_class);
    return h;
}

TEST(ColorFromSetup, FlagsFollowTheDefinitionBits) {
    struct flag_case {
        uint32_t iflags;
        int32_t flags;
    };
    // Expected flags: 0x100 always, bit 0 of iflags adds 0x400 and bit 1 adds 0x800; other bits
    // are dropped, so 0xFFFFFFFC gives 0x100.
    const flag_case cases[] = {{0, 0x100}, {1, 0x500}, {2, 0x900}, {3, 0xD00}, {0xFFFFFFFC, 0x100}};
    for (const flag_case& c : cases) {
        static color_setup setup;
        std::memset(&setup, 0, sizeof setup);
        setup.dtype[3].scales[0].iflags = c.iflags;
        setup.dtype[3].scales[1].iflags = 3;  // only the first definition counts
        product_header h = header_of_class(3);
        set_color_scale_from_setup(&h, &setup);
        EXPECT_EQ(h.config.colors.flags, c.flags) << c.iflags;
    }
}

TEST(ColorFromSetup, EverySeamIsCopiedWhateverTheColourCount) {
    static color_setup setup;
    std::memset(&setup, 0, sizeof setup);
    setup_scale_def& def = setup.dtype[7].scales[0];
    def.inum_levels = 4;
    def.iset_number = 6;
    for (int i = 0; i < 16; ++i) def.ilevel_seams[i] = static_cast<uint16_t>(1000 * i + 7);
    def.ilevel_seams[15] = 65535;
    product_header h = header_of_class(7);
    // Preset to 99 so the expected 0 and 50 show that the call overwrites start and step.
    h.config.colors.start = 99;
    h.config.colors.step = 99;
    set_color_scale_from_setup(&h, &setup);
    const color_scale& s = h.config.colors;
    EXPECT_EQ(s.color_count, 4);
    EXPECT_EQ(s.color_set, 6);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.step, 50);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(s.levels[i], 1000 * i + 7) << i;
    // The levels hold the raw 16-bit seams, so 65535 is read back through uint16_t because it is
    // -1 as int16_t.
    EXPECT_EQ(static_cast<uint16_t>(s.levels[15]), 65535);
}

TEST(ColorFromSetup, AClassWithoutEntryLeavesTheScale) {
    static color_setup setup;
    // Every setup byte is 0xFF and the scale is 0x5A, so copying anything for classes 15 to 17
    // would change the scale.
    std::memset(&setup, 0xFF, sizeof setup);
    for (const int color_class : {15, 16, 17}) {
        product_header h = header_of_class(color_class);
        std::memset(&h.config.colors, 0x5A, sizeof h.config.colors);
        const color_scale before = h.config.colors;
        set_color_scale_from_setup(&h, &setup);
        EXPECT_EQ(std::memcmp(&before, &h.config.colors, sizeof before), 0) << color_class;
    }
}

}  // namespace
