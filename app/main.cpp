// The program's entry: hands over to the host's WinMain.
#include "app/app.h"
#include "platform/platform.h"

int main() {
    platform::InstallProcessHandlers();
    return WinMain(platform::GetModuleHandle(), nullptr, "", 0);
}
