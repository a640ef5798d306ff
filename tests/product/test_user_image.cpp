// The USER image product's name rule and the grid solve's fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "product/angles.h"
#include "product/user_image.h"

namespace {

TEST(UserImage, ProductNames) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"abc.20240101.pgm", "ABC.20240101"},
        {"noext", "NOEXT"},
        {"ab.cdefghijklmno.pgm", "AB"},  // cut to 15 characters before the last dot is sought
        {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNO"},
        {".hidden", ""},
        {"MiXeD.äb", "MIXED"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char name[USER_PRODUCT_NAME_SIZE];
        user_product_name(c.file, name);
        EXPECT_EQ(std::string(name), c.name) << c.file;
    }
}

user_image_place place(projection_type projection) {
    user_image_place p{};
    p.projection = projection;
    p.centre_lat = static_cast<int32_t>(deg_to_bin4(50.0));
    p.centre_lon = static_cast<int32_t>(deg_to_bin4(8.0));
    p.radar_lat = p.centre_lat;
    p.radar_lon = p.centre_lon;
    p.x_half_km = 100.0;
    p.y_half_km = 100.0;
    return p;
}

TEST(UserImage, SolvedGridAndFallbacks) {
    user_image_grid grid{};
    ASSERT_EQ(solve_user_image_grid(place(PROJ_AED), 200, 100, 0, &grid), 1);
    EXPECT_EQ(grid.width, 200);
    EXPECT_EQ(grid.height, 100);
    EXPECT_EQ(grid.x_cell_cm, 100000);
    EXPECT_EQ(grid.y_cell_cm, 100000);
    EXPECT_TRUE(grid.radar_mapped);
    EXPECT_EQ(grid.radar_x, 100000);
    EXPECT_EQ(grid.radar_y, 50000);

    // An invalid projection keeps the picture's size and the caller's fallback.
    EXPECT_NE(solve_user_image_grid(place(PROJ_INVALID), 30, 20, 100000, &grid), 1);
    EXPECT_EQ(grid.width, 30);
    EXPECT_EQ(grid.height, 20);
    EXPECT_EQ(grid.x_cell_cm, 100000);
    EXPECT_EQ(grid.y_cell_cm, 100000);
    EXPECT_EQ(grid.radar_x, 0);
    EXPECT_FALSE(grid.radar_mapped);

    // A radar on the far side of the earth has no place on a gnomonic map.
    user_image_place far = place(PROJ_GNOMONIC);
    far.radar_lat = static_cast<int32_t>(deg_to_bin4(-50.0));
    far.radar_lon = static_cast<int32_t>(deg_to_bin4(-172.0));
    ASSERT_EQ(solve_user_image_grid(far, 40, 40, 0, &grid), 1);
    EXPECT_FALSE(grid.radar_mapped);
    EXPECT_EQ(grid.radar_x, 0);
    EXPECT_EQ(grid.radar_y, 0);
}

}  // namespace
