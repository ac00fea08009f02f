package procinfo

import (
	"net"
	"os"
	"strings"
	"testing"

	"golang.org/x/sys/windows"
)

// The system's own tables (under Wine: whether they are real): this test's own connection is
// found and named by its executable.
func TestLookupOwnConnection(t *testing.T) {
	listener, err := net.Listen("tcp4", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer listener.Close()
	client, err := net.Dial("tcp4", listener.Addr().String())
	if err != nil {
		t.Fatal(err)
	}
	defer client.Close()
	local := client.LocalAddr().(*net.TCPAddr)
	remote := client.RemoteAddr().(*net.TCPAddr)
	finder := NewFinder(Root)
	p, found := finder.Lookup(Tuple{LocalIP: local.IP, LocalPort: uint16(local.Port), RemoteIP: remote.IP, RemotePort: uint16(remote.Port)})
	if !found {
		t.Fatalf("the owner tables do not hold this test's connection %v → %v", local, remote)
	}
	self, _ := os.Executable()
	if p.PID != os.Getpid() || !strings.EqualFold(p.Name, baseName(self)) {
		t.Errorf("got %+v, want pid %d and %s", p, os.Getpid(), baseName(self))
	}
	t.Logf("owner: %+v", p)
	// Wine names the owners of connected sockets only: its listening sockets carry process id 0.
	owner, ok := finder.ListenerOwner(Tuple{LocalIP: remote.IP, LocalPort: uint16(remote.Port), RemoteIP: net.IPv4zero})
	if wine := windows.NewLazySystemDLL("ntdll.dll").NewProc("wine_get_version"); wine.Find() == nil {
		t.Logf("under Wine: the listener's owner: %+v %v", owner, ok)
	} else if !ok || owner.PID != os.Getpid() {
		t.Errorf("listener: %+v %v", owner, ok)
	}
}
