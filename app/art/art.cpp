#include "app/art/art.h"

#include "app/art/icon.xpm"
#include "app/art/picture.xpm"

const char* const* const artPicture = picture_xpm;
const char* const* const artIcon = icon_xpm;
