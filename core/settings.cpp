/*
 * Builds the settings from compile-time values in build_settings: the server host, the STUN
 * endpoint and an extra CA file.
 */
#include "core/settings.h"

#include "core/build_settings.h"

namespace quillmora {

Settings builtInSettings() {
    return Settings{QUILLMORA_SERVER_HOST, QUILLMORA_STUN_ENDPOINT, QUILLMORA_EXTRA_CA_FILE};
}

}  // namespace quillmora
