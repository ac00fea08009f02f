package sip003

import (
	"errors"
	"fmt"
	"io"
	"net"
	"os"
	"strconv"
	"strings"
	"testing"
	"time"

	"velmorin/testpeer"
)

// The test binary is its own stand-in plugin when started with options beginning "stand-in".
func TestMain(m *testing.M) {
	if options := os.Getenv("SS_PLUGIN_OPTIONS"); strings.HasPrefix(options, "stand-in") {
		os.Exit(standIn(strings.TrimPrefix(options, "stand-in")))
	}
	os.Exit(m.Run())
}

// standIn checks the environment a plugin is given, then, as options say, fails at once
// (";fail") or forwards its local port to the server, logging
// each connection it cannot make.
func standIn(options string) int {
	want := map[string]bool{"SS_REMOTE_HOST": true, "SS_REMOTE_PORT": true, "SS_LOCAL_HOST": true,
		"SS_LOCAL_PORT": true, "SS_PLUGIN_OPTIONS": true, "PATH": true, "SSL_CERT_FILE": true, "SSL_CERT_DIR": true,
		"SystemRoot": true, "TEMP": true, "TMP": true}
	for _, entry := range os.Environ() {
		if name, _, _ := strings.Cut(entry, "="); !want[name] {
			fmt.Println("unexpected environment:", name)
			return 2
		}
	}
	if os.Getenv("SS_LOCAL_HOST") != "127.0.0.1" || os.Getenv("SSL_CERT_FILE") != "/test/roots.pem" {
		fmt.Println("local host or certificates:", os.Getenv("SS_LOCAL_HOST"), os.Getenv("SSL_CERT_FILE"))
		return 2
	}
	switch options {
	case ";fail":
		fmt.Println("2024/01/02 03:04:05 starting")
		fmt.Println("2024/01/02 03:04:05 failed to read the options")
		return 1
	}
	remote := net.JoinHostPort(os.Getenv("SS_REMOTE_HOST"), os.Getenv("SS_REMOTE_PORT"))
	listener, err := net.Listen("tcp", net.JoinHostPort("127.0.0.1", os.Getenv("SS_LOCAL_PORT")))
	if err != nil {
		fmt.Println(err)
		return 1
	}
	fmt.Println("2024/01/02 03:04:05 listening") // said while starting: no failure
	for {
		local, err := listener.Accept()
		if err != nil {
			return 1
		}
		go func() {
			defer local.Close()
			server, err := net.Dial("tcp", remote)
			if err != nil {
				fmt.Println("2024/01/02 03:04:05.123 error: connection to the server failed:", err)
				return
			}
			defer server.Close()
			go io.Copy(server, local)
			io.Copy(local, server)
		}()
	}
}

func standInConfig(t *testing.T, options, server string) Config {
	t.Helper()
	program, err := os.Executable()
	if err != nil {
		t.Fatal(err)
	}
	t.Setenv("SSL_CERT_FILE", "/test/roots.pem")
	t.Setenv("VELMORIN_NOT_FOR_PLUGINS", "1")
	host, port := testpeer.HostPort(t, server)
	return Config{Name: "stand-in", Program: program, Options: "stand-in" + options, Server: host, Port: port}
}

// The plugin is told the server and its local port, carries bytes there, reports the failures
// it logs, and ends when stopped.
func TestPluginCarriesAndStops(t *testing.T) {
	echo := testpeer.Echo(t)
	plugin, err := Start(standInConfig(t, "", echo))
	if err != nil {
		t.Fatal(err)
	}
	local := net.JoinHostPort("127.0.0.1", strconv.Itoa(plugin.Port))
	conn, err := net.Dial("tcp", local)
	if err != nil {
		t.Fatal(err)
	}
	testpeer.TCPRoundTrip(t, conn)
	if err := plugin.LastFailure(); !errors.Is(err, ErrFailed) {
		t.Errorf("a plugin that logged no failure reports %v", err)
	}
	plugin.Stop()
	select {
	case <-plugin.Done():
	default:
		t.Fatal("the plugin runs on after Stop")
	}
	if conn, err := net.Dial("tcp", local); err == nil {
		conn.Close()
		t.Error("the plugin's port is open after Stop")
	}
}

func TestPluginReportsItsLastFailure(t *testing.T) {
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		t.Fatal(err)
	}
	nobody := listener.Addr().String() // refuses once closed
	listener.Close()
	plugin, err := Start(standInConfig(t, "", nobody))
	if err != nil {
		t.Fatal(err)
	}
	defer plugin.Stop()
	conn, err := net.Dial("tcp", net.JoinHostPort("127.0.0.1", strconv.Itoa(plugin.Port)))
	if err != nil {
		t.Fatal(err)
	}
	io.Copy(io.Discard, conn) // until the plugin gives up on the server
	conn.Close()
	deadline := time.Now().Add(20 * time.Second)
	for {
		err := plugin.LastFailure()
		if !errors.Is(err, ErrFailed) {
			if !strings.HasPrefix(err.Error(), "the plugin reports: error: connection to the server failed:") {
				t.Errorf("reported %q", err)
			}
			return
		}
		if time.Now().After(deadline) {
			t.Fatal("the plugin's failure was not reported")
		}
		time.Sleep(10 * time.Millisecond)
	}
}

// A plugin that ends while starting fails the start with its last line; an unknown plugin is
// not looked for.
func TestPluginStartFailures(t *testing.T) {
	_, err := Start(standInConfig(t, ";fail", "127.0.0.1:1"))
	if err == nil || err.Error() != `the plugin "stand-in" ended: 2024/01/02 03:04:05 failed to read the options` {
		t.Errorf("a failed start answered %v", err)
	}
	if _, err := Program("no-such-plugin"); err == nil || !strings.Contains(err.Error(), "not supported") {
		t.Errorf("an unknown plugin answered %v", err)
	}
}
