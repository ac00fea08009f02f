// Package sip003 runs a Shadowsocks plugin program (SIP003): it listens on a local port picked
// here, is told where the server is through its environment (SS_REMOTE_HOST, SS_REMOTE_PORT,
// SS_LOCAL_HOST, SS_LOCAL_PORT, SS_PLUGIN_OPTIONS), and carries TCP bytes there in its own way.
package sip003

import (
	"bufio"
	"errors"
	"fmt"
	"io"
	"net"
	"os"
	"os/exec"
	"regexp"
	"runtime"
	"strconv"
	"strings"
	"sync"
	"time"
)

// StartTimeout is how long a plugin may take to open its local port.
const StartTimeout = 10 * time.Second

// The program files of the plugins a link may name, in the order they are looked for.
var programs = map[string][]string{
	"v2ray-plugin": {"v2ray-plugin", "ss-v2ray-plugin"},
	"obfs-local":   {"obfs-local"},
}

// Program answers the path of the plugin `name`'s program, found on the PATH.
func Program(name string) (string, error) {
	candidates, known := programs[name]
	if !known {
		return "", fmt.Errorf("the plugin %q is not supported", name)
	}
	for _, candidate := range candidates {
		if path, err := exec.LookPath(candidate); err == nil {
			return path, nil
		}
	}
	return "", fmt.Errorf("the plugin %q is not installed", name)
}

// Config is the plugin's program, its options and the server it carries to.
type Config struct {
	Name    string // for messages
	Program string // see Program
	Options string
	Server  string
	Port    int
	// Log hears each line the plugin writes; Warn what the user should know about it. nil: nobody.
	Log, Warn func(text string)
}

// Plugin is a running plugin program.
type Plugin struct {
	// Port is the loopback port it listens on.
	Port int

	cmd    *exec.Cmd
	done   chan struct{}
	mutex  sync.Mutex
	output []string // the last lines it wrote, for the reason when it ends early
}

func freeLoopbackPort() (int, error) {
	listener, err := net.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		return 0, fmt.Errorf("a local port for the plugin: %w", err)
	}
	defer listener.Close()
	return listener.Addr().(*net.TCPAddr).Port, nil
}

// Start runs the plugin on a free loopback port and answers once the port accepts connections.
func Start(config Config) (*Plugin, error) {
	log, warn := config.Log, config.Warn
	if log == nil {
		log = func(string) {}
	}
	if warn == nil {
		warn = func(string) {}
	}
	port, err := freeLoopbackPort()
	if err != nil {
		return nil, err
	}
	cmd := exec.Command(config.Program)
	cmd.Env = []string{
		"SS_REMOTE_HOST=" + config.Server,
		"SS_REMOTE_PORT=" + strconv.Itoa(config.Port),
		"SS_LOCAL_HOST=127.0.0.1",
		"SS_LOCAL_PORT=" + strconv.Itoa(port),
		"SS_PLUGIN_OPTIONS=" + config.Options,
	}
	cmd.Env = append(cmd.Env, pluginSystemEnv()...)
	// The plugin checks the server's certificate (TLS and QUIC modes) against what the engine
	// trusts.
	for _, name := range []string{"SSL_CERT_FILE", "SSL_CERT_DIR"} {
		if value, set := os.LookupEnv(name); set {
			cmd.Env = append(cmd.Env, name+"="+value)
		}
	}
	preparePlugin(cmd)
	out, err := cmd.StdoutPipe()
	if err != nil {
		return nil, fmt.Errorf("the plugin %q: %w", config.Name, err)
	}
	cmd.Stderr = cmd.Stdout
	if err := startOnLauncher(cmd); err != nil {
		return nil, fmt.Errorf("the plugin %q: %w", config.Name, err)
	}
	adoptPlugin(cmd, warn)
	p := &Plugin{Port: port, cmd: cmd, done: make(chan struct{})}
	go p.readOutput(out, log)
	deadline := time.Now().Add(StartTimeout)
	address := net.JoinHostPort("127.0.0.1", strconv.Itoa(port))
	for {
		select {
		case <-p.done:
			return nil, fmt.Errorf("the plugin %q ended: %s", config.Name, p.lastOutput())
		default:
		}
		if conn, err := net.DialTimeout("tcp", address, time.Second); err == nil {
			conn.Close()
			p.mutex.Lock()
			p.output = nil // what it said while starting is no failure
			p.mutex.Unlock()
			return p, nil
		}
		if time.Now().After(deadline) {
			p.Stop()
			return nil, fmt.Errorf("the plugin %q did not open its port", config.Name)
		}
		time.Sleep(20 * time.Millisecond)
	}
}

// The launcher: one goroutine locked to its thread for the life of the process starts every
// plugin, so that the parent-death signal comes only when the process ends, never when a
// passing thread does.
var (
	launcherOnce sync.Once
	launches     = make(chan launch)
)

type launch struct {
	cmd    *exec.Cmd
	result chan error
}

func startOnLauncher(cmd *exec.Cmd) error {
	launcherOnce.Do(func() {
		go func() {
			runtime.LockOSThread()
			for l := range launches {
				l.result <- l.cmd.Start()
			}
		}()
	})
	result := make(chan error)
	launches <- launch{cmd, result}
	return <-result
}

// readOutput passes the plugin's lines to `log` and notes when it ends.
func (p *Plugin) readOutput(out io.Reader, log func(string)) {
	scanner := bufio.NewScanner(out)
	for scanner.Scan() {
		line := scanner.Text()
		p.mutex.Lock()
		p.output = append(p.output, line)
		if len(p.output) > 5 {
			p.output = p.output[1:]
		}
		p.mutex.Unlock()
		log(line)
	}
	io.Copy(io.Discard, out) // after an overlong line: the plugin must never block on its output
	p.cmd.Wait()
	close(p.done)
}

func (p *Plugin) lastOutput() string {
	p.mutex.Lock()
	defer p.mutex.Unlock()
	if len(p.output) == 0 {
		return p.cmd.ProcessState.String()
	}
	return p.output[len(p.output)-1]
}

// Stop ends the plugin (and what it started in its process group) and waits for it.
func (p *Plugin) Stop() {
	select {
	case <-p.done:
		return
	default:
	}
	endPlugin(p.cmd, false)
	select {
	case <-p.done:
	case <-time.After(3 * time.Second):
		endPlugin(p.cmd, true)
		<-p.done
	}
}

// Done is closed when the plugin has ended.
func (p *Plugin) Done() <-chan struct{} { return p.done }

// ErrFailed is the reason of a failed test when the plugin logged no failure of its own.
var ErrFailed = errors.New("the test request through the plugin failed")

// LastFailure answers the last failure the plugin logged since it opened its port (plugins log
// the failures of their own connections to the server), else ErrFailed. Asked only after a
// test through the plugin failed.
func (p *Plugin) LastFailure() error {
	p.mutex.Lock()
	defer p.mutex.Unlock()
	for i := len(p.output) - 1; i >= 0; i-- {
		line := strings.ToLower(p.output[i])
		if strings.Contains(line, "fail") || strings.Contains(line, "error") || strings.Contains(line, "x509") {
			return errors.New("the plugin reports: " + logStamp.ReplaceAllString(p.output[i], ""))
		}
	}
	return ErrFailed
}

// logStamp is the date and time a plugin's log line begins with.
var logStamp = regexp.MustCompile(`^\s*\d{4}[-/]\d{2}[-/]\d{2} \d{2}:\d{2}:\d{2}(\.\d+)?\s*`)
