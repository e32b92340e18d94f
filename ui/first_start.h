// A first start with no server set: what to do next, shown once.
#pragma once

// Handler of WM_FIRST_START: Settings on a desktop; without one, a box that names the store.
bool OnFirstStart();
