// The open "Scale" menu as it is presented while it waits for a pick, over
// a simple background, compared with its golden picture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/image.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui.h"

namespace {

class MenuGolden : public uitest::UiFixture {};

TEST_F(MenuGolden, ScaleMenuAsShown) {
    PaintBackground();
    std::vector<uint16_t> shown;
    Menu layout;
    layout.Build(kScaleTitle, kScaleOptions);
    std::vector<uitest::Step> steps = {[&shown] { shown = platform::headless::LastFrame(); }};
    for (const uitest::Step& s : Click(120, layout.m_FirstTop + 10)) {
        steps.push_back(s);
    }
    Script(steps);
    Menu menu;
    ASSERT_EQ(menu.Run(screen_, kScaleTitle, kScaleOptions, kMenuAll), 1);
    ASSERT_EQ(shown.size(), static_cast<size_t>(uitest::kWidth * uitest::kHeight));
    const testimg::Image image = testimg::ImageOf(shown.data(), uitest::kWidth, uitest::kHeight);

    const std::string dir = std::string(KESTRELAN_BINARY_DIR) + "/screenshots";
    mkdir(dir.c_str(), 0755);
    std::string error;
    EXPECT_TRUE(testimg::WritePng(dir + "/menu_scale.png", image, &error)) << error;
    EXPECT_TRUE(testimg::MatchesGolden("ui/menu_scale.png", image));
}

}  // namespace
