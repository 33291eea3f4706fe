// The option menus, as far as ui goes: one Menu with the menu's title and
// option string, and the code of the picked item.
#include "ui/ui.h"

int AskOption(CScreen& screen, const char* title, const char* options) {
    Menu menu;
    return menu.Run(screen, title, options, kMenuAll);
}
