#include "common/qt_application.h"
