// One QApplication for the whole test process of a Qt test, made before the
// first test and gone after the last. CTest sets the offscreen platform (with
// a larger screen where a test needs one); a run by hand gets offscreen too
// rather than failing without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class QtTestApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // As in the application: quitting is explicit.
        QApplication::setQuitOnLastWindowClosed(false);
        // Menus open at once: nothing to wait for.
        QApplication::setEffectEnabled(Qt::UI_AnimateMenu, false);
    }
    void TearDown() override { app_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "korvane_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const qtTestApplication =
    ::testing::AddGlobalTestEnvironment(new QtTestApplication);

}  // namespace
