#include "app/art/art.h"

#include "app/art/icon.xpm"
#include "app/art/picture.xpm"

const char* const* const art_picture = picture_xpm;
const char* const* const art_icon = icon_xpm;
