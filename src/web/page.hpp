// What the web player's entry needs of its front-end.
#pragma once

// Tells the page the game is over (kem would have quit here), and why:
// an ending, a missing map or a map that never waits (game_end, go_map).
void endPage();
