// Another process seen from outside, through /proc: what the server tests
// and the load programs read off a running kobalserv.
#pragma once

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/types.h>

// Open descriptors (entries of /proc/PID/fd), -1 when unreadable.
inline int processDescriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// CPU time so far, user + system, in clock ticks (sysconf(_SC_CLK_TCK) a
// second) from /proc/PID/stat; -1 when unreadable.
inline long processCpuTicks(pid_t pid) {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char text[1024] = "";
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char* fields = strrchr(text, ')');  // the fields after the command name
    long utime = 0, stime = 0;
    if (!fields || sscanf(fields + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) != 2) {
        return -1;
    }
    return utime + stime;
}
