// posix_spawn attributes for a program that must start as if from scratch:
// every signal at its default action and none blocked, whatever this
// process had set. Header-only, so that the reaper (platform/posix/reaper),
// which links nothing of platform/, shares it. Internal to platform/.
#pragma once

#include <csignal>
#include <spawn.h>

namespace platform::posix {

// Initialises `attributes` (destroy them after the spawn) with clean
// signals and `flags` besides (POSIX_SPAWN_SETSID, ...).
inline void init_clean_spawn_attributes(posix_spawnattr_t& attributes, short flags) {
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | flags));
}

}  // namespace platform::posix
