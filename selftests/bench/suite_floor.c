/* The least a suite run at one thread can cost: the same sandbox homes,
 * perches, spool and tool runs as the suite's seven cases, made with plain
 * libc calls (posix_spawn, no checks of what the tool did), one after the
 * other. With REAPER, each tool runs under it as the suite's do (one
 * reaper server, which forks a reaper per run), which tells what
 * containment costs. scripts/bench-suite.sh times it beside the suite.
 *
 * Usage: suite_floor VORN [REAPER]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Each scenario in main builds a throwaway home directory, runs the tool in it one or more times,
   and deletes it again. The tool's path and the optional reaper sit in file-wide variables that
   main sets first, because make_home writes the one into the settings and run_tool picks its way
   of starting the tool by the other. make_home must come before put_in_perch and the spool calls,
   which write into directories it creates. Output from the tool is read and thrown away. A setup
   step that fails ends the whole process with status 2 and leaves the current home behind. */
extern char** environ;

static const char* vorn;
/* Null means the tool is spawned directly; run_tool tests this both when it starts a run and when
   it ends one, so it must not change in between. */
static const char* reaper;

/* floor_spool.cpp */
void floor_seed_spool(const char* path);
void floor_count_spool(const char* path);

/* floor_reaper.cpp */
void floor_start_reaper_server(const char* reaper);
void floor_start_under_reaper(const int streams[3], char* const argv[], char* const env[], int* report,
                              int* control);
void floor_end_under_reaper(int report, int control);

static void die(const char* what) {
    perror(what);
    exit(2);
}

/* Replaces any earlier content. Empty text is valid: the zero-byte write returns 0, which equals
   the length, and an empty file remains. */
static void write_text(const char* path, const char* text) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die(path);
    const size_t length = strlen(text);
    if (write(fd, text, length) != (ssize_t)length) die(path);
    close(fd);
}

static void make_directory(const char* path) {
    /* mkdir makes one level only, so callers create parents first; an entry that already exists is
       accepted. */
    if (mkdir(path, 0755) != 0 && errno != EEXIST) die(path);
}

/* Callback for the walk in drop_home; a non-zero result stops the walk, which then ends the
   process. */
static int remove_entry(const char* path, const struct stat* status, int flag, struct FTW* walk) {
    (void)status;
    (void)flag;
    (void)walk;
    return remove(path);
}

/* A sandbox home with .claude's files and the agent's perch; `home` gets
 * its path. */
static void make_home(char* home, size_t size, const char* agent, const char* session) {
    const char* temp = getenv("TMPDIR");
    /* An empty TMPDIR counts as unset. mkdtemp replaces the six X's in place, so `home` holds the
       real path afterwards. */
    snprintf(home, size, "%s/.tmpXXXXXX", temp != NULL && *temp != '\0' ? temp : "/tmp");
    if (mkdtemp(home) == NULL) die("mkdtemp");
    char path[4096];
    snprintf(path, sizeof path, "%s/.claude", home);
    make_directory(path);
    snprintf(path, sizeof path, "%s/.claude/settings.json", home);
    char settings[4096];
    snprintf(settings, sizeof settings, "{\"env\":{\"VORN\":\"%s\",\"LIVE\":\"%s live\"},\"hooks\":{}}", vorn, vorn);
    write_text(path, settings);
    snprintf(path, sizeof path, "%s/.claude/LIVE_AGENT_IDS.json", home);
    write_text(path, "{\"ids\":[],\"last_used\":\"\"}");
    const char* parts[] = {".zint", ".zint/vornery"};
    for (size_t index = 0; index < 2; ++index) {
        snprintf(path, sizeof path, "%s/%s", home, parts[index]);
        make_directory(path);
    }
    snprintf(path, sizeof path, "%s/.zint/vornery/%s", home, agent);
    make_directory(path);
    snprintf(path, sizeof path, "%s/.zint/vornery/%s/inbox", home, agent);
    make_directory(path);
    snprintf(path, sizeof path, "%s/.zint/vornery/%s/info.json", home, agent);
    char info[1024];
    snprintf(info, sizeof info,
             "{\"vorn_id\":\"%s\",\"started\":\"12:00:00 PDT\",\"mode\":\"listen\",\"pid\":%d,"
             "\"session_id\":\"%s\",\"state\":\"listener\"}",
             agent, (int)getpid(), session);
    write_text(path, info);
    snprintf(path, sizeof path, "%s/.zint/vornery/%s/ready", home, agent);
    write_text(path, "");
}

/* `name` may include a subdirectory that make_home has made, as "inbox/late.msg" does. */
static void put_in_perch(const char* home, const char* agent, const char* name, const char* text) {
    char path[4096];
    snprintf(path, sizeof path, "%s/.zint/vornery/%s/%s", home, agent, name);
    write_text(path, text);
}

/* One tool run: the arguments, the environment with HOME and friends, the
 * payload on standard input, both outputs read to their ends, the status. */
static void run_tool(const char* home, const char* const args[], const char* session, const char* payload) {
    int input[2], output[2], error[2];
    /* Close-on-exec keeps the parent's ends out of the tool; a leaked input[1] would keep its
       standard input from ever ending. The copies made by dup2 do not carry the flag. */
    if (pipe2(input, O_CLOEXEC) || pipe2(output, O_CLOEXEC) || pipe2(error, O_CLOEXEC)) die("pipe2");
    size_t count = 0;
    while (environ[count] != NULL) ++count;
    /* Room for four added entries and the null terminator, which calloc supplies. With 20
       inherited entries, none dropped, and a session, 24 of the 25 slots are used. */
    char** env = calloc(count + 5, sizeof *env);
    size_t used = 0;
    for (size_t index = 0; index < count; ++index) {
        const char* entry = environ[index];
        /* strncmp is non-zero on a difference, so an entry is kept only when it matches none of
           the four names. Dropping the inherited ones avoids duplicates and, when `session` is
           null, leaves the tool without a VORN_SESSION_ID. */
        if (strncmp(entry, "HOME=", 5) && strncmp(entry, "USERPROFILE=", 12) && strncmp(entry, "ZINT_HOME=", 10) &&
            strncmp(entry, "VORN_SESSION_ID=", 16)) {
            env[used++] = (char*)entry;
        }
    }
    char home_entry[4200], profile_entry[4200], zint_entry[4200], session_entry[256];
    snprintf(home_entry, sizeof home_entry, "HOME=%s", home);
    snprintf(profile_entry, sizeof profile_entry, "USERPROFILE=%s", home);
    snprintf(zint_entry, sizeof zint_entry, "ZINT_HOME=%s/.zint", home);
    env[used++] = home_entry;
    env[used++] = profile_entry;
    env[used++] = zint_entry;
    if (session != NULL) {
        snprintf(session_entry, sizeof session_entry, "VORN_SESSION_ID=%s", session);
        env[used++] = session_entry;
    }
    /* The unfilled slots are null and end the list, so `args` may hold at most eight strings. */
    char* argv[10] = {(char*)vorn};
    for (size_t index = 0; args[index] != NULL; ++index) argv[index + 1] = (char*)args[index];

    pid_t pid = -1;
    int report = -1;
    int control = -1;
    if (reaper != NULL) {
        const int streams[3] = {input[0], output[1], error[1]};
        floor_start_under_reaper(streams, argv, env, &report, &control);
    } else {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_adddup2(&actions, error[1], 2);
        if (posix_spawn(&pid, argv[0], &actions, NULL, argv, env) != 0) die("posix_spawn");
        posix_spawn_file_actions_destroy(&actions);
    }
    free(env);
    /* The parent must drop its copies of the write ends, or the reads below would never see the
       end of the output. */
    close(input[0]);
    close(output[1]);
    close(error[1]);
    const size_t length = strlen(payload);
    if (write(input[1], payload, length) != (ssize_t)length) die("write");
    /* Closing the last write end here gives the tool the end of its input. */
    close(input[1]);

    /* Both outputs are drained together, so the tool cannot block on one full pipe while the other
       is being read. */
    struct pollfd polled[2] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(polled, 2, -1) < 0) die("poll");
        for (int index = 0; index < 2; ++index) {
            /* poll skips negative descriptors, which is how a finished stream is retired. Testing
               for any event also catches a hang-up that comes without data. */
            if (polled[index].fd < 0 || polled[index].revents == 0) continue;
            if (read(polled[index].fd, buffer, sizeof buffer) <= 0) {
                close(polled[index].fd);
                polled[index].fd = -1;
                --open_count;
            }
        }
    }
    /* Under the reaper `pid` is still -1 and there is no child to wait for here; the report's last
       record marks the end instead. */
    if (reaper != NULL) {
        floor_end_under_reaper(report, control);
        return;
    }
    int status;
    /* Collects the child so that no zombie stays behind; its status is not examined. */
    if (waitpid(pid, &status, 0) < 0) die("waitpid");
}

/* The session goes into both the payload and the environment, so the two agree. */
static void check(const char* home, const char* session) {
    char payload[256];
    snprintf(payload, sizeof payload, "{\"session_id\":\"%s\"}", session);
    const char* args[] = {"hook-check", NULL};
    run_tool(home, args, session, payload);
}

static void idle(const char* home, const char* session) {
    char payload[256];
    snprintf(payload, sizeof payload, "{\"session_id\":\"%s\",\"hook_event_name\":\"Stop\"}", session);
    const char* args[] = {"hook-idle", NULL};
    run_tool(home, args, session, payload);
}

static void drop_home(const char* home) {
    /* Depth-first order empties each directory before it is removed, and FTW_PHYS removes symbolic
       links without following them. */
    if (nftw(home, remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) die("nftw");
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: suite_floor VORN [REAPER]\n");
        return 2;
    }
    vorn = argv[1];
    reaper = argc == 3 ? argv[2] : NULL;
    /* Must precede the first run_tool, which hands its descriptors to this server's socket. */
    if (reaper != NULL) floor_start_reaper_server(reaper);
    char home[4096];

    make_home(home, sizeof home, "chain-agent", "test-session-chain-007");
    const char* deliver[] = {"deliver", "chain-agent", "test-sender", NULL};
    /* All three runs share one home, so what this one leaves there is present for the next two. */
    run_tool(home, deliver, NULL, "Chain test message\n");
    check(home, "test-session-chain-007");
    idle(home, "test-session-chain-007");
    drop_home(home);

    make_home(home, sizeof home, "idle-agent", "test-session-idle-003");
    put_in_perch(home, "idle-agent", ".idle-ready", "");
    check(home, "test-session-idle-003");
    drop_home(home);

    make_home(home, sizeof home, "msg-agent", "test-session-msg-002");
    char spool[4200];
    snprintf(spool, sizeof spool, "%s/.zint/vornery/msg-agent/spool.db", home);
    /* Creates the database inside the perch, so it has to follow make_home and come before the
       tool run. */
    floor_seed_spool(spool);
    put_in_perch(home, "msg-agent", ".has-messages", "");
    check(home, "test-session-msg-002");
    /* Reopens the database, so it must run before drop_home deletes it. */
    floor_count_spool(spool);
    drop_home(home);

    make_home(home, sizeof home, "empty-agent", "test-session-empty-001");
    check(home, "test-session-empty-001");
    drop_home(home);

    make_home(home, sizeof home, "idle-drain-agent", "test-session-idle-drain-005");
    put_in_perch(home, "idle-drain-agent", "inbox/late.msg", "__REPLY_TO__:late-sender\nLate message for idle drain");
    idle(home, "test-session-idle-drain-005");
    drop_home(home);

    make_home(home, sizeof home, "idle-set-agent", "test-session-idle-004");
    idle(home, "test-session-idle-004");
    drop_home(home);

    make_home(home, sizeof home, "cache-agent", "test-session-cache-006");
    check(home, "test-session-cache-006");
    drop_home(home);
    return 0;
}
