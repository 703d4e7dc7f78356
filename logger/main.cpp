// corvane-logger: the standard streams and the stopping signals first, then
// the command line and the run until a stop.
#include "logger/logger.h"
#include "platform/file.h"
#include "platform/way_out-posix.h"

int main(int argc, char **argv)
{
    file_fill_standard_streams();
    way_out_stop_on_request(logger_stop);
    logger_settings settings{};
    const int status = logger_read_command_line(argc, argv, &settings);
    if (status >= 0)
        return status;
    const int started = logger_start(settings);
    if (started != LOGGER_EXIT_OK)
        return started;
    while (logger_step() != LOGGER_STOPPED) {
    }
    logger_finish(way_out_stop_signal());
    return LOGGER_EXIT_OK;
}
