package main

import (
	"bufio"
	"context"
	"errors"
	"fmt"
	"os"
	"os/exec"
	"strings"
	"syscall"
	"testing"

	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/features/routing"
	"v2ray.com/core/transport"
)

// refusingDispatcher ends every connection: the test's tunnel carries nothing.
type refusingDispatcher struct{}

func (refusingDispatcher) Type() interface{} { return routing.DispatcherType() }
func (refusingDispatcher) Start() error      { return nil }
func (refusingDispatcher) Close() error      { return nil }
func (refusingDispatcher) Dispatch(context.Context, vnet.Destination) (*transport.Link, error) {
	return nil, errors.New("refused")
}

const tunWatchChild = "VELMORIN_TUNWATCH_CHILD"

// The TUN mode's rules and routes go with a process that is killed: its watchdog removes them.
// The process runs in a network namespace of its own, started again from this test.
func TestTheRoutesOfAKilledProcessAreRemoved(t *testing.T) {
	if os.Getenv(tunWatchChild) != "" {
		var connected int64
		if _, err := openTun(context.Background(), tunSpec{Name: "velmorin-tun", Address: "172.19.0.1/30",
			AutoRoute: true, StrictRoute: true}, refusingDispatcher{}, &connected); err != nil {
			fmt.Println("error:", err)
			return
		}
		fmt.Println("ready")
		select {}
	}
	if os.Geteuid() != 0 {
		t.Skip("needs root (a network namespace and a TUN device)")
	}
	if _, err := os.Stat("/dev/net/tun"); err != nil {
		t.Skip("no /dev/net/tun")
	}
	if _, err := exec.LookPath("ip"); err != nil {
		t.Skip("the command ip is missing")
	}
	namespace := fmt.Sprintf("velmorin-watch-%d", os.Getpid())
	if out, err := exec.Command("ip", "netns", "add", namespace).CombinedOutput(); err != nil {
		t.Fatalf("ip netns add: %v %s", err, out)
	}
	defer exec.Command("ip", "netns", "del", namespace).Run()
	inside := func(args ...string) string {
		out, _ := exec.Command("ip", append([]string{"netns", "exec", namespace, "ip"}, args...)...).CombinedOutput()
		return string(out)
	}
	ours := func() string {
		return inside("rule", "show") + inside("-4", "route", "show", "table", "2022") +
			inside("-6", "route", "show", "table", "2022")
	}
	child := exec.Command("ip", "netns", "exec", namespace, os.Args[0], "-test.run=^TestTheRoutesOfAKilledProcessAreRemoved$")
	child.Env = append(os.Environ(), tunWatchChild+"=1")
	output, err := child.StdoutPipe()
	if err != nil {
		t.Fatal(err)
	}
	if err := child.Start(); err != nil {
		t.Fatal(err)
	}
	line, _ := bufio.NewReader(output).ReadString('\n')
	if strings.TrimSpace(line) != "ready" {
		child.Process.Kill()
		child.Wait()
		t.Fatalf("the tunnel did not start: %q", line)
	}
	if installed := ours(); !strings.Contains(installed, "lookup 2022") || !strings.Contains(installed, "unreachable") {
		t.Errorf("the rules and routes were not installed:\n%s", installed)
	}
	child.Process.Signal(syscall.SIGKILL)
	child.Wait()
	var left string
	if !waitFor(func() bool {
		left = ours()
		return !strings.Contains(left, "2022") && !strings.Contains(left, "unreachable")
	}) {
		t.Fatalf("left after the kill:\n%s", left)
	}
}
