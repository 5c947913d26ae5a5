// The dialog's play buttons: a WAV file played on the sound layer's first output device without waiting for
// it. A new sound ends the one still playing; a file that cannot be played plays nothing (no default sound).
#pragma once

#include <string>

bool PlaySoundAsync(const std::string& path);
