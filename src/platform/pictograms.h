#pragma once
// The program's own pictures for its bitmaps: simple shapes drawn to any size, used when the
// desktop's icon theme has no icon of the bitmap's name.

#include "resources/resources.h"

class QPainter;

namespace platform {

// Draws the pictogram of a bitmap entry into a square of `size` pixels at the painter's origin,
// in the entry's colour (with the unread mark when the entry has one).
void DrawPictogram(QPainter& painter, const resources::BitmapEntry& entry, int size);

// The mark of something unread, drawn over a theme's icon as well.
void DrawUnreadMark(QPainter& painter, int size);

} // namespace platform
