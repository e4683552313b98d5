#pragma once

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace flurbeam {

// Writes that have no MSG_NOSIGNAL (sendfile) raise SIGPIPE when the peer has
// gone, which would end the process. SIGPIPE is blocked on this thread while
// one lives, and a SIGPIPE raised meanwhile is taken back before the mask is
// restored.
class SigPipeBlock {
public:
    SigPipeBlock()
    {
        sigemptyset(&_pipe);
        sigaddset(&_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &_pipe, &_old);
        sigset_t pending;
        sigpending(&pending);
        _wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeBlock()
    {
        sigset_t pending;
        sigpending(&pending);
        if (!_wasPending && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none {};
            sigtimedwait(&_pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &_old, nullptr);
    }
    SigPipeBlock(const SigPipeBlock&) = delete;
    SigPipeBlock& operator=(const SigPipeBlock&) = delete;

private:
    sigset_t _pipe;
    sigset_t _old;
    bool _wasPending = false;
};

} // namespace flurbeam
