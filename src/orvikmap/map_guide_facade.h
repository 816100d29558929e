// The program's guidance facade on the shell's facade seam, beside the route facade.
#pragma once

// Registers the guidance facade's calls (state, stop, shut-down, position update); the map screen
// and CancelRoute reach it there, tests register doubles instead.
void MAP_RegisterGuideFacade();
