#include "player/sound/sound_manager.h"

#include <gtest/gtest.h>

TEST(SoundManagerPlaceholder, Builds) {}
