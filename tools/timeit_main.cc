// Times a command as a whole process over several runs:
//   timeit <runs> <command> [args...]
// prints "min <s> median <s> rss_kib <peak>" (wall seconds; the peak resident
// memory of the largest run). Standard output of the command goes to /dev/null,
// standard input comes from the file named by $TIMEIT_STDIN when set.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

static double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: timeit <runs> <command> [args...]\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  const char* input = std::getenv("TIMEIT_STDIN");
  std::vector<double> times;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
      int out = open("/dev/null", O_WRONLY);
      dup2(out, 1);
      if (input) {
        int in = open(input, O_RDONLY);
        if (in < 0) _exit(127);
        dup2(in, 0);
      }
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    double stop = now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "timeit: %s failed (status %d)\n", argv[2], status);
      return 1;
    }
    times.push_back(stop - start);
    peak = std::max(peak, usage.ru_maxrss);
  }
  std::sort(times.begin(), times.end());
  std::printf("min %.6f median %.6f rss_kib %ld\n", times.front(), times[times.size() / 2], peak);
  return 0;
}
