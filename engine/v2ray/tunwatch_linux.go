// The TUN mode's rules and routes outlive a process that is killed (SIGKILL runs nothing of it):
// until the next start they would send the machine's traffic into a table whose device is gone.
// While they are installed a small watchdog process waits on a pipe that only the engine's
// process holds open; when that process ends without removing them (the pipe's last writer is
// gone) the watchdog removes them itself. A stop tells it first that there is nothing to do.
package main

/*
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/fib_rules.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The watchdog runs in a child forked from a process with many threads: it calls nothing but
// system calls (and memset/memcpy) until it exits.

struct watch_request {
  struct nlmsghdr header;
  union {
    struct fib_rule_hdr rule;
    struct rtmsg route;
  } body;
  char attributes[64];
};

static void watch_attribute(struct nlmsghdr* header, unsigned short type, const void* data,
                            unsigned short length) {
  struct rtattr* attribute = (struct rtattr*)((char*)header + NLMSG_ALIGN(header->nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = RTA_LENGTH(length);
  memcpy(RTA_DATA(attribute), data, length);
  header->nlmsg_len = NLMSG_ALIGN(header->nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// Sends one request; answers the kernel's error number, 0 when it was done.
static int watch_send(int fd, struct nlmsghdr* header) {
  if (send(fd, header, header->nlmsg_len, 0) < 0) return errno;
  char answer[1024];
  ssize_t n = recv(fd, answer, sizeof answer, 0);
  if (n < (ssize_t)NLMSG_LENGTH(sizeof(struct nlmsgerr))) return EIO;
  struct nlmsghdr* reply = (struct nlmsghdr*)answer;
  if (reply->nlmsg_type != NLMSG_ERROR) return EIO;
  return -((struct nlmsgerr*)NLMSG_DATA(reply))->error;
}

// Starts an empty request of `type` whose body is `size` bytes.
static void watch_begin(struct watch_request* request, unsigned short type, unsigned int size) {
  memset(request, 0, sizeof *request);
  request->header.nlmsg_len = NLMSG_LENGTH(size);
  request->header.nlmsg_type = type;
  request->header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
}

// Sends `request` (a deletion of one rule or route) again until nothing is left to delete.
static void watch_delete_all(int fd, struct watch_request* request) {
  for (int i = 0; i < 1024 && watch_send(fd, &request->header) == 0; i++) {
  }
}

// Deletes every rule of `family` with these attributes (a mark or an input device where given).
static void watch_delete_rules(int fd, unsigned char family, unsigned int priority,
                               unsigned int table, unsigned int mark, const char* iif) {
  struct watch_request request;
  watch_begin(&request, RTM_DELRULE, sizeof(struct fib_rule_hdr));
  request.body.rule.family = family;
  request.body.rule.action = FR_ACT_TO_TBL;
  watch_attribute(&request.header, FRA_PRIORITY, &priority, sizeof priority);
  watch_attribute(&request.header, FRA_TABLE, &table, sizeof table);
  if (mark) watch_attribute(&request.header, FRA_FWMARK, &mark, sizeof mark);
  if (iif) watch_attribute(&request.header, FRA_IFNAME, iif, strlen(iif) + 1);
  watch_delete_all(fd, &request);
}

// Deletes every default route of `family` in `table` (of `type`, or any).
static void watch_delete_routes(int fd, unsigned char family, unsigned int table,
                                unsigned char type) {
  struct watch_request request;
  watch_begin(&request, RTM_DELROUTE, sizeof(struct rtmsg));
  request.body.route.rtm_family = family;
  request.body.route.rtm_table = RT_TABLE_UNSPEC;
  request.body.route.rtm_scope = RT_SCOPE_NOWHERE;
  request.body.route.rtm_type = type;
  watch_attribute(&request.header, RTA_TABLE, &table, sizeof table);
  watch_delete_all(fd, &request);
}

static void watch_remove(unsigned int priority, unsigned int table, unsigned int mark) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return;
  const unsigned char families[] = {AF_INET, AF_INET6};
  for (int f = 0; f < 2; f++) {
    watch_delete_rules(fd, families[f], priority - 1, RT_TABLE_MAIN, 0, "lo");
    watch_delete_rules(fd, families[f], priority, RT_TABLE_MAIN, mark, 0);
    watch_delete_rules(fd, families[f], priority + 1, table, 0, 0);
    watch_delete_routes(fd, families[f], table, RTN_UNSPEC);
  }
  watch_delete_routes(fd, AF_INET6, table, RTN_UNREACHABLE);
  close(fd);
}

static void watch_close_others(int keep) {
  if (keep > 0 && syscall(SYS_close_range, 0, keep - 1, 0) != 0 && errno == ENOSYS) {
    for (int fd = 0; fd < keep; fd++) close(fd);
  }
  if (syscall(SYS_close_range, keep + 1, ~0U, 0) != 0 && errno == ENOSYS) {
    struct rlimit limit;
    int last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? (int)limit.rlim_cur : 65536;
    for (int fd = keep + 1; fd < last; fd++) close(fd);
  }
}

// Starts the watchdog; answers its process id (and in *keep the pipe's end that keeps it
// waiting), or -1.
static int watch_routes(int* keep, unsigned int priority, unsigned int table, unsigned int mark) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(ends[0]);
    close(ends[1]);
    return -1;
  }
  if (pid == 0) {
    // No signal handler of the parent's may run here; the terminal's signals do not reach a
    // session of its own. Nothing but the pipe stays open: not the device, not the ports.
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, 0);
    setsid();
    watch_close_others(ends[0]);
    char word = 0;
    ssize_t n;
    do {
      n = read(ends[0], &word, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 0) watch_remove(priority, table, mark);
    _exit(0);
  }
  close(ends[0]);
  *keep = ends[1];
  return pid;
}

// Tells the watchdog that the stopping engine removed the rules itself, and waits for it.
static void unwatch_routes(int pid, int keep) {
  ssize_t n;
  do {
    n = write(keep, "q", 1);
  } while (n < 0 && errno == EINTR);
  close(keep);
  while (waitpid(pid, 0, 0) < 0 && errno == EINTR) {
  }
}
*/
import "C"

import (
	commlog "v2ray.com/core/common/log"
)

// routeWatchdog is the running watchdog (lifecycle holds start and stop).
var routeWatchdog struct {
	pid, keep C.int
}

// watchRoutes starts the watchdog of the rules and routes about to be installed.
func watchRoutes() {
	if routeWatchdog.pid > 0 {
		return
	}
	var keep C.int
	pid := C.watch_routes(&keep, rulePriority, routeTable, routeMark)
	if pid <= 0 {
		hostLog(commlog.Severity_Warning, "inbound/tun[tun-in]: no watchdog for the routes: if this process is killed they stay until the next start")
		return
	}
	routeWatchdog.pid, routeWatchdog.keep = pid, keep
}

// unwatchRoutes ends the watchdog once the engine removed the rules and routes itself.
func unwatchRoutes() {
	if routeWatchdog.pid > 0 {
		C.unwatch_routes(routeWatchdog.pid, routeWatchdog.keep)
		routeWatchdog.pid = 0
	}
}
