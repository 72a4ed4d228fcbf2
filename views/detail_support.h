// What the attribute table's rows took from one header before the copy menus
// and the drawing helpers had their own; only those rows include it still.
#pragma once

#include "views/copy_menu.h"
#include "views/paint_helpers.h"
#include "views/themed.h"
#include "views/view_text.h"
