// What the web player's entry needs of its front-end.
#pragma once

// Tells the page the game is over: kem would have quit here.
void endPage();
