/* Links against the player library through its imported target. */
#include "zevrin/playsdk.h"

int main(void) {
    void (*close_player)(PlayerHandle) = HDMI_PLAYSDK_ClosePlayer;
    return close_player ? 0 : 1;
}
