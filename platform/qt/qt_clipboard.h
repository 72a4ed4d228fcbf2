// The system clipboard through Qt. Needs a QGuiApplication.
#pragma once

#include "store/platform_services.h"

namespace korvane {

class QtClipboard final : public Clipboard {
  public:
    void clear() override;
    void setPlainText(const std::string& text) override;
};

}  // namespace korvane
