package main

import (
	"bufio"
	"crypto/tls"
	"crypto/x509"
	"fmt"
	"io"
	gonet "net"
	"net/http"
	"os"
	"strings"
	"sync/atomic"
	"syscall"
	"testing"
	"time"

	"velmorin/testpeer"
)

// How long a test waits for a condition before it fails.
const waitLimit = 30 * time.Second

func waitFor(condition func() bool) bool {
	for end := time.Now().Add(waitLimit); time.Now().Before(end); time.Sleep(20 * time.Millisecond) {
		if condition() {
			return true
		}
	}
	return condition()
}

// freePort is a loopback port nothing listens on.
func freePort(t *testing.T) int {
	t.Helper()
	probe, err := gonet.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer probe.Close()
	return probe.Addr().(*gonet.TCPAddr).Port
}

// startDirectCore runs the core with one direct outbound (and `inbounds`, v2ray's JSON) and the
// mixed port on loopback; answers the port.
func startDirectCore(t *testing.T, inbounds string) (*running, int) {
	t.Helper()
	port := freePort(t)
	config := `{"inbounds": [` + inbounds + `], "outbounds": [{"protocol": "freedom", "tag": "direct"}]}`
	r, err := startCore(config, `{"mixed_sniff": true}`, "127.0.0.1", port)
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(r.close)
	return r, port
}

// floodServer answers each request head with `head` and then body bytes (`chunk` again and
// again) at full speed until the reader goes; with TLS it speaks TLS first.
type floodServer struct {
	address string
	roots   *x509.CertPool
	written atomic.Int64
	open    atomic.Int32
}

func newFloodServer(t *testing.T, head string, chunk []byte, secure bool) *floodServer {
	t.Helper()
	s := &floodServer{}
	certificate, roots := testpeer.ValidCertificate(t, "localhost")
	s.roots = roots
	s.address = testpeer.Serve(t, func(conn gonet.Conn) {
		s.open.Add(1)
		defer s.open.Add(-1)
		defer conn.Close()
		if secure {
			conn = tls.Server(conn, &tls.Config{Certificates: []tls.Certificate{certificate}})
		}
		if _, err := http.ReadRequest(bufio.NewReader(conn)); err != nil {
			return
		}
		if _, err := io.WriteString(conn, head); err != nil {
			return
		}
		for {
			n, err := conn.Write(chunk)
			s.written.Add(int64(n))
			if err != nil {
				return
			}
		}
	})
	return s
}

// A client of the mixed port that reads a little of an endless answer and goes: the engine's
// connection to the server ends with it, and little more is read from the server than the
// buffers between hold. The core's HTTP inbound would otherwise read a chunked or sized body to
// its end for a plain request after the client went.
func TestAnAbandonedRequestEndsTheServersConnection(t *testing.T) {
	chunk := strings.Repeat("x", 64<<10)
	chunked := []byte(fmt.Sprintf("%x\r\n%s\r\n", len(chunk), chunk))
	cases := []struct {
		name   string
		head   string
		chunk  []byte
		secure bool
	}{
		{"plain, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunked, false},
		{"plain, 1 TiB", "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n", []byte(chunk), false},
		{"plain, until the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", []byte(chunk), false},
		{"TLS, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunked, true},
	}
	_, port := startDirectCore(t, "")
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			server := newFloodServer(t, c.head, c.chunk, c.secure)
			address := server.address
			conn, err := gonet.Dial("tcp", fmt.Sprintf("127.0.0.1:%d", port))
			if err != nil {
				t.Fatal(err)
			}
			var reader io.Reader = conn
			if c.secure {
				fmt.Fprintf(conn, "CONNECT %s HTTP/1.1\r\nHost: %s\r\n\r\n", address, address)
				response, err := http.ReadResponse(bufio.NewReader(conn), nil)
				if err != nil || response.StatusCode != 200 {
					t.Fatalf("CONNECT: %v", err)
				}
				secure := tls.Client(conn, &tls.Config{ServerName: "localhost", RootCAs: server.roots})
				fmt.Fprintf(secure, "GET /big HTTP/1.1\r\nHost: localhost\r\n\r\n")
				reader = secure
			} else {
				fmt.Fprintf(conn, "GET http://%s/big HTTP/1.1\r\nHost: %s\r\nProxy-Connection: keep-alive\r\n\r\n", address, address)
			}
			if _, err := io.CopyN(io.Discard, reader, 4<<20); err != nil {
				t.Fatal(err)
			}
			conn.Close()
			atClose := server.written.Load()
			if !waitFor(func() bool { return server.open.Load() == 0 }) {
				t.Fatalf("the engine still reads the server: %d bytes since the client went", server.written.Load()-atClose)
			}
			if after := server.written.Load() - atClose; after > 32<<20 {
				t.Errorf("%d bytes read from the server after the client went", after)
			}
		})
	}
}

// descriptors counts this process's open file descriptors.
func descriptors(t *testing.T) int {
	entries, err := os.ReadDir("/proc/self/fd")
	if err != nil {
		t.Fatal(err)
	}
	return len(entries)
}

// stillOpen answers whether the other end has neither closed nor sent anything, without waiting.
func stillOpen(t *testing.T, c gonet.Conn) bool {
	raw, err := c.(*gonet.TCPConn).SyscallConn()
	if err != nil {
		t.Fatal(err)
	}
	open := false
	raw.Control(func(fd uintptr) {
		_, _, err := syscall.Recvfrom(int(fd), make([]byte, 1), syscall.MSG_PEEK|syscall.MSG_DONTWAIT)
		open = err == syscall.EAGAIN
	})
	return open
}

// Every program of this machine comes from 127.0.0.1: one that keeps thousands of sockets open
// without a request does not shut the others out of the mixed port.
func TestIdleSocketsOfOneProgramLeaveRoomForAnother(t *testing.T) {
	os.Setenv("VELMORIN_ENGINE_CONNECTION_LIMIT", "64") // a source's share: 16
	defer os.Unsetenv("VELMORIN_ENGINE_CONNECTION_LIMIT")
	page, err := gonet.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	defer page.Close()
	go http.Serve(page, http.HandlerFunc(func(w http.ResponseWriter, _ *http.Request) { io.WriteString(w, "served") }))
	_, port := startDirectCore(t, "")
	var idle []gonet.Conn
	defer func() {
		for _, c := range idle {
			c.Close()
		}
	}()
	for i := 0; i < 200; i++ {
		c, err := gonet.Dial("tcp", fmt.Sprintf("127.0.0.1:%d", port))
		if err != nil {
			t.Fatal(err)
		}
		idle = append(idle, c)
	}
	proxy, _ := http.NewRequest("GET", "http://127.0.0.1:1", nil)
	proxyURL := proxy.URL
	proxyURL.Host = fmt.Sprintf("127.0.0.1:%d", port)
	client := &http.Client{Transport: &http.Transport{Proxy: http.ProxyURL(proxyURL), DisableKeepAlives: true}, Timeout: 5 * time.Second}
	get := func() string {
		response, err := client.Get("http://" + page.Addr().String() + "/")
		if err != nil {
			return err.Error()
		}
		defer response.Body.Close()
		body, _ := io.ReadAll(response.Body)
		return string(body)
	}
	var last string
	if !waitFor(func() bool { last = get(); return last == "served" }) {
		t.Fatalf("another program is not served: %s", last)
	}
	// And again and again, while the idle sockets still hold nearly all of the share (they were
	// not served by their head time running out).
	for i := 0; i < 20; i++ {
		if got := get(); got != "served" {
			t.Fatalf("request %d: %s", i, got)
		}
	}
	open := 0
	for _, c := range idle {
		if stillOpen(t, c) {
			open++
		}
	}
	if open < 8 {
		t.Errorf("%d idle sockets are still held, fewer than half the share", open)
	}
}

// A connection straight to the transparent port (no firewall rule sent it there) has the port
// itself as its destination: it is refused, not dialled again into the port without end.
func TestTheTransparentPortRefusesConnectionsToItself(t *testing.T) {
	if os.Geteuid() != 0 {
		t.Skip("a transparent socket needs root")
	}
	transparent := freePort(t)
	r, port := startDirectCore(t, fmt.Sprintf(`{"tag": "tproxy-in", "protocol": "dokodemo-door",
		"listen": "127.0.0.1", "port": %d, "settings": {"network": "tcp", "followRedirect": true},
		"streamSettings": {"sockopt": {"tproxy": "tproxy"}}}`, transparent))
	before := descriptors(t)
	for _, target := range []int{transparent, port} {
		for i := 0; i < 50; i++ {
			conn, err := gonet.Dial("tcp", fmt.Sprintf("127.0.0.1:%d", transparent))
			if err != nil {
				t.Fatal(err)
			}
			conn.SetReadDeadline(time.Now().Add(waitLimit))
			fmt.Fprintf(conn, "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", target)
			if n, err := conn.Read(make([]byte, 1)); n != 0 || os.IsTimeout(err) {
				t.Fatalf("a connection to the transparent port was served (%d, %v)", n, err)
			}
			conn.Close()
		}
	}
	if !waitFor(func() bool { return descriptors(t) <= before+2 }) {
		t.Fatalf("descriptors: %d before, %d after", before, descriptors(t))
	}
	if sent := r.traffic.uplink.Load(); sent != 0 {
		t.Errorf("%d bytes went on from the transparent port", sent)
	}
}
