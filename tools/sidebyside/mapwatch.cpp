// kelvra-mapwatch COMMAND [ARGS...]: starts COMMAND and prints "PID MICROSECONDS" once the X server
// maps a top-level window, the time counted from just before the program is started. It watches
// the root window's MapNotify events (no window manager needed), then waits for COMMAND to end.
// Exit status: COMMAND's, or 2 when no window was mapped within 20 s.

#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;
constexpr auto MapTimeout = std::chrono::seconds(20);

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// True once a window that is not override-redirect (a menu or a tooltip) is mapped.
bool WaitForMap(xcb_connection_t* connection, Clock::time_point deadline)
{
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect)
                return true;
        }
        if (xcb_connection_has_error(connection))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (poll(&watched, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            return false;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvra-mapwatch COMMAND [ARGS...]\n");
        return 2;
    }
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "kelvra-mapwatch: cannot open the display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(connection.get(),
                      xcb_change_window_attributes_checked(connection.get(), root, XCB_CW_EVENT_MASK, &mask));

    const auto started = Clock::now();
    pid_t child = 0;
    if (const int failed = posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ)) {
        std::fprintf(stderr, "kelvra-mapwatch: cannot start %s: %s\n", argv[1], std::strerror(failed));
        return 2;
    }
    if (!WaitForMap(connection.get(), started + MapTimeout)) {
        std::fprintf(stderr, "kelvra-mapwatch: %s mapped no window\n", argv[1]);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        return 2;
    }
    const auto mapped = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    std::printf("%d %lld\n", static_cast<int>(child), static_cast<long long>(mapped.count()));
    std::fflush(stdout);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
