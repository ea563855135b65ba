// The emulated machine's /init (scripts/test-avx512.sh): reports whether the processor offers
// AVX-512 F, BW, DQ and VL and the kernel has enabled their registers, runs the command of /cmd
// (first line its working folder, then one argument a line), reports how it ended, and powers the
// machine off. Everything it prints goes to the serial port, the kernel's console.
#include <cpuid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Flushes the console and ends the emulator: through its shutdown port, else by powering off.
static void quit(void) {
    fflush(stdout);
    tcdrain(1);
    sync();
    if (ioperm(0x8900, 1, 1) == 0) {
        for (const char* s = "Shutdown"; *s; ++s) outb(*s, 0x8900);
    }
    reboot(RB_POWER_OFF);
}

int main(void) {
    mount("proc", "/proc", "proc", 0, 0);
    mount("sysfs", "/sys", "sysfs", 0, 0);
    mount("devtmpfs", "/dev", "devtmpfs", 0, 0);
    mkdir("/tmp", 01777);
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("HOME", "/tmp", 1);
    setenv("TMPDIR", "/tmp", 1);

    // What the processor offers (CPUID leaf 7), and what may be used: the run-time check also
    // asks whether the kernel saves the vector registers (XCR0), as the engine's own does.
    unsigned a, b, c, d;
    __cpuid_count(7, 0, a, b, c, d);
    __builtin_cpu_init();
    const int Usable = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    printf("GUEST avx512f=%d bw=%d dq=%d vl=%d usable=%d\n", !!(b & (1u << 16)), !!(b & (1u << 30)),
           !!(b & (1u << 17)), !!(b & (1u << 31)), Usable);

    FILE* f = fopen("/cmd", "r");
    char* argv[64];
    int n = 0;
    char line[4096];
    char dir[4096] = "/";
    if (f && fgets(dir, sizeof dir, f)) dir[strcspn(dir, "\n")] = 0;
    while (f && n < 63 && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        argv[n++] = strdup(line);
    }
    argv[n] = 0;
    if (n == 0) {
        printf("GUEST no command in /cmd\n");
        printf("GUEST-EXIT status 127\n");
        quit();
        return 1;
    }
    mkdir(dir, 0755);
    if (chdir(dir) != 0) perror("GUEST chdir");
    printf("GUEST running in %s:", dir);
    for (int i = 0; i < n; ++i) printf(" %s", argv[i]);
    printf("\n");
    fflush(stdout);

    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t p = fork();
    if (p == 0) {
        execv(argv[0], argv);
        perror("GUEST exec");
        _exit(127);
    }
    int st = 0;
    if (p < 0 || waitpid(p, &st, 0) < 0) st = 127 << 8;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    printf("GUEST-EXIT %s %d after %.1f s of the guest's time\n", WIFEXITED(st) ? "status" : "signal",
           WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st),
           (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9);
    quit();
    return 0;
}
