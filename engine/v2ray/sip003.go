// Shadowsocks plugins: a plugin program runs beside the engine for each outbound that names
// one. It listens on a local port the engine picks, is told where the server is through its
// environment, and carries the outbound's TCP bytes there in its own way. The core's shadowsocks
// outbound is pointed at the local port. The plugins here carry no UDP: as the protocol's own
// clients do, UDP goes straight to the server, through a copy of the outbound that keeps the
// server's address. The engine starts the program with the run and stops it with the run.
package main

import (
	"bufio"
	"context"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	gonet "net"
	"os"
	"os/exec"
	"regexp"
	"runtime"
	"strconv"
	"strings"
	"sync"
	"time"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/transport"
)

// How long a plugin may take to open its local port.
const pluginStartTimeout = 10 * time.Second

type pluginSpec struct {
	Tag        string `json:"tag"`
	Plugin     string `json:"plugin"`
	PluginOpts string `json:"plugin_opts"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
}

// The program files of the plugins a link may name, in the order they are looked for.
var pluginPrograms = map[string][]string{
	"v2ray-plugin": {"v2ray-plugin", "ss-v2ray-plugin"},
	"obfs-local":   {"obfs-local"},
}

type pluginProcess struct {
	tag    string
	cmd    *exec.Cmd
	done   chan struct{}
	mutex  sync.Mutex
	output []string // the last lines it wrote, for the reason when it ends early
}

func pluginProgram(name string) (string, error) {
	candidates, known := pluginPrograms[name]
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

func freeLoopbackPort() (int, error) {
	listener, err := gonet.Listen("tcp", "127.0.0.1:0")
	if err != nil {
		return 0, err
	}
	defer listener.Close()
	return listener.Addr().(*gonet.TCPAddr).Port, nil
}

// startPlugin runs the plugin of `spec` on a free loopback port and answers once the port
// accepts connections.
func startPlugin(spec pluginSpec) (*pluginProcess, int, error) {
	program, err := pluginProgram(spec.Plugin)
	if err != nil {
		return nil, 0, err
	}
	port, err := freeLoopbackPort()
	if err != nil {
		return nil, 0, err
	}
	cmd := exec.Command(program)
	cmd.Env = []string{
		"SS_REMOTE_HOST=" + spec.Server,
		"SS_REMOTE_PORT=" + strconv.Itoa(spec.ServerPort),
		"SS_LOCAL_HOST=127.0.0.1",
		"SS_LOCAL_PORT=" + strconv.Itoa(port),
		"SS_PLUGIN_OPTIONS=" + spec.PluginOpts,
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
		return nil, 0, err
	}
	cmd.Stderr = cmd.Stdout
	if err := startOnLauncher(cmd); err != nil {
		return nil, 0, err
	}
	adoptPlugin(cmd, spec.Tag)
	p := &pluginProcess{tag: spec.Tag, cmd: cmd, done: make(chan struct{})}
	go p.readOutput(out)
	deadline := time.Now().Add(pluginStartTimeout)
	address := gonet.JoinHostPort("127.0.0.1", strconv.Itoa(port))
	for {
		select {
		case <-p.done:
			return nil, 0, fmt.Errorf("the plugin %q ended: %s", spec.Plugin, p.lastOutput())
		default:
		}
		if conn, err := gonet.DialTimeout("tcp", address, time.Second); err == nil {
			conn.Close()
			p.mutex.Lock()
			p.output = nil // what it said while starting is no failure
			p.mutex.Unlock()
			hostLog(commlog.Severity_Info, fmt.Sprintf("outbound/shadowsocks[%s]: plugin %s on %s", spec.Tag, spec.Plugin, address))
			return p, port, nil
		}
		if time.Now().After(deadline) {
			p.stop()
			return nil, 0, fmt.Errorf("the plugin %q did not open its port", spec.Plugin)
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

// readOutput passes the plugin's lines to the log and notes when it ends.
func (p *pluginProcess) readOutput(out io.Reader) {
	scanner := bufio.NewScanner(out)
	for scanner.Scan() {
		line := scanner.Text()
		p.mutex.Lock()
		p.output = append(p.output, line)
		if len(p.output) > 5 {
			p.output = p.output[1:]
		}
		p.mutex.Unlock()
		hostLog(commlog.Severity_Info, "outbound/shadowsocks["+p.tag+"]: plugin: "+line)
	}
	io.Copy(io.Discard, out) // after an overlong line: the plugin must never block on its output
	p.cmd.Wait()
	close(p.done)
}

func (p *pluginProcess) lastOutput() string {
	p.mutex.Lock()
	defer p.mutex.Unlock()
	if len(p.output) == 0 {
		return p.cmd.ProcessState.String()
	}
	return p.output[len(p.output)-1]
}

// stop ends the plugin (and what it started in its process group) and waits for it.
func (p *pluginProcess) stop() {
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

func stopPlugins(plugins []*pluginProcess) {
	for _, p := range plugins {
		p.stop()
	}
}

// pluginUDPTag is the tag of the copy of the outbound `tag` that sends UDP straight to the server.
func pluginUDPTag(tag string) string { return tag + "/udp" }

// startPlugins runs each listed plugin and points its outbound in the core's configuration at the
// plugin's local port; a copy of the outbound under pluginUDPTag keeps the server's address for
// UDP (splitPluginUDP). On failure the plugins already started are stopped again.
func startPlugins(configText string, specs []pluginSpec) (string, []*pluginProcess, error) {
	if len(specs) == 0 {
		return configText, nil, nil
	}
	var config map[string]interface{}
	if err := json.Unmarshal([]byte(configText), &config); err != nil {
		return "", nil, err
	}
	outbounds, _ := config["outbounds"].([]interface{})
	var plugins []*pluginProcess
	for _, spec := range specs {
		server := pluginServerEntry(outbounds, spec.Tag)
		if server == nil {
			stopPlugins(plugins)
			return "", nil, errors.New("outbound/shadowsocks[" + spec.Tag + "]: not in the configuration")
		}
		p, port, err := startPlugin(spec)
		if err != nil {
			stopPlugins(plugins)
			return "", nil, fmt.Errorf("outbound/shadowsocks[%s]: %w", spec.Tag, err)
		}
		plugins = append(plugins, p)
		if copied := copyOutbound(outbounds, spec.Tag); copied != nil {
			copied["tag"] = pluginUDPTag(spec.Tag)
			outbounds = append(outbounds, copied)
		}
		server["address"] = "127.0.0.1"
		server["port"] = port
	}
	config["outbounds"] = outbounds
	text, err := json.Marshal(config)
	if err != nil {
		stopPlugins(plugins)
		return "", nil, err
	}
	return string(text), plugins, nil
}

// pluginServerEntry finds the server entry of the shadowsocks outbound `tag`.
func pluginServerEntry(outbounds []interface{}, tag string) map[string]interface{} {
	for _, o := range outbounds {
		outbound, _ := o.(map[string]interface{})
		if outbound == nil || outbound["tag"] != tag {
			continue
		}
		settings, _ := outbound["settings"].(map[string]interface{})
		servers, _ := settings["servers"].([]interface{})
		if len(servers) == 1 {
			server, _ := servers[0].(map[string]interface{})
			return server
		}
	}
	return nil
}

// copyOutbound answers a deep copy of the outbound `tag`.
func copyOutbound(outbounds []interface{}, tag string) map[string]interface{} {
	for _, o := range outbounds {
		if outbound, _ := o.(map[string]interface{}); outbound != nil && outbound["tag"] == tag {
			text, err := json.Marshal(outbound)
			var copied map[string]interface{}
			if err != nil || json.Unmarshal(text, &copied) != nil {
				return nil
			}
			return copied
		}
	}
	return nil
}

// pluginUDPSplit hands a plugin outbound's TCP to the plugin and its UDP to the server.
type pluginUDPSplit struct {
	outbound.Handler
	udp    outbound.Handler
	plugin *pluginProcess
}

// errPluginFailed is the reason of a failed test when the plugin logged no failure of its own.
var errPluginFailed = errors.New("the test request through the plugin failed")

// lastFailure answers the last failure the plugin logged since it opened its port (plugins log
// the failures of their own connections to the server), else errPluginFailed. Asked only after a
// test through the outbound failed.
func (s pluginUDPSplit) lastFailure() error {
	s.plugin.mutex.Lock()
	defer s.plugin.mutex.Unlock()
	for i := len(s.plugin.output) - 1; i >= 0; i-- {
		line := strings.ToLower(s.plugin.output[i])
		if strings.Contains(line, "fail") || strings.Contains(line, "error") || strings.Contains(line, "x509") {
			return errors.New("the plugin reports: " + logStamp.ReplaceAllString(s.plugin.output[i], ""))
		}
	}
	return errPluginFailed
}

// logStamp is the date and time a plugin's log line begins with.
var logStamp = regexp.MustCompile(`^\s*\d{4}[-/]\d{2}[-/]\d{2} \d{2}:\d{2}:\d{2}(\.\d+)?\s*`)

func (s pluginUDPSplit) Dispatch(ctx context.Context, link *transport.Link) {
	if o := session.OutboundFromContext(ctx); o != nil && o.Target.Network == vnet.Network_UDP {
		s.udp.Dispatch(ctx, link)
		return
	}
	s.Handler.Dispatch(ctx, link)
}

// splitPluginUDP puts the split in place of each plugin outbound of the core's manager, before
// the core starts.
func splitPluginUDP(manager outbound.Manager, plugins []*pluginProcess) error {
	for _, p := range plugins {
		tcp, udp := manager.GetHandler(p.tag), manager.GetHandler(pluginUDPTag(p.tag))
		if tcp == nil || udp == nil {
			continue
		}
		if err := manager.RemoveHandler(context.Background(), p.tag); err != nil {
			return err
		}
		if err := manager.AddHandler(context.Background(), pluginUDPSplit{tcp, udp, p}); err != nil {
			return err
		}
	}
	return nil
}
