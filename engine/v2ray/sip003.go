// Shadowsocks plugins: a plugin program (velmorin/sip003) runs beside the engine for each
// outbound that names one, on a local port, and carries the outbound's TCP bytes to the server in
// its own way. The core's shadowsocks outbound is pointed at the local port. The plugins here
// carry no UDP: as the protocol's own clients do, UDP goes straight to the server, through a copy
// of the outbound that keeps the server's address (but in v2ray-plugin's QUIC mode, whose server
// takes the UDP port: see pluginUDPSplit). The engine starts the program with the run and stops
// it with the run.
package main

import (
	"context"
	"encoding/json"
	"errors"
	"fmt"
	gonet "net"
	"strings"
	"sync"

	"velmorin/sip003"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/transport"
)

type pluginSpec struct {
	Tag        string `json:"tag"`
	Plugin     string `json:"plugin"`
	PluginOpts string `json:"plugin_opts"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
}

// pluginProcess is the plugin program of the shadowsocks outbound `tag`.
type pluginProcess struct {
	tag string
	*sip003.Plugin
	quic    bool     // v2ray-plugin in QUIC mode: the server's UDP port is the plugin's own
	notices sync.Map // what was said about UDP through it
}

// quicMode answers whether the options put v2ray-plugin in QUIC mode, which carries TCP alone.
func quicMode(plugin, options string) bool {
	if plugin != "v2ray-plugin" {
		return false
	}
	for _, option := range strings.Split(options, ";") {
		if strings.TrimSpace(option) == "mode=quic" {
			return true
		}
	}
	return false
}

// startPlugin runs the plugin of `spec` (velmorin/sip003), its lines going to the log.
func startPlugin(spec pluginSpec) (*pluginProcess, error) {
	program, err := sip003.Program(spec.Plugin)
	if err != nil {
		return nil, err
	}
	where := "outbound/shadowsocks[" + spec.Tag + "]: "
	plugin, err := sip003.Start(sip003.Config{Name: spec.Plugin, Program: program, Options: spec.PluginOpts,
		Server: spec.Server, Port: spec.ServerPort,
		Log:  func(line string) { hostLog(commlog.Severity_Info, where+"plugin: "+line) },
		Warn: func(text string) { hostLog(commlog.Severity_Warning, where+text) }})
	if err != nil {
		return nil, err
	}
	hostLog(commlog.Severity_Info, fmt.Sprintf("%splugin %s on 127.0.0.1:%d", where, spec.Plugin, plugin.Port))
	return &pluginProcess{tag: spec.Tag, Plugin: plugin, quic: quicMode(spec.Plugin, spec.PluginOpts)}, nil
}

func stopPlugins(plugins []*pluginProcess) {
	for _, p := range plugins {
		p.Stop()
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
		p, err := startPlugin(spec)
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
		server["port"] = p.Port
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

// pluginUDPSplit hands a plugin outbound's TCP to the plugin and its UDP to the server; in QUIC
// mode, where the server takes no UDP beside the plugin's, DNS goes over TCP through the plugin
// (dnstcp.go) and other UDP is refused.
type pluginUDPSplit struct {
	outbound.Handler
	udp    outbound.Handler
	plugin *pluginProcess
}

// lastFailure answers the last failure the plugin logged since it opened its port, else
// sip003.ErrFailed. Asked only after a test through the outbound failed.
func (s pluginUDPSplit) lastFailure() error { return s.plugin.LastFailure() }

func (s pluginUDPSplit) Dispatch(ctx context.Context, link *transport.Link) {
	if o := session.OutboundFromContext(ctx); o != nil && o.Target.Network == vnet.Network_UDP {
		if !s.plugin.quic {
			s.udp.Dispatch(ctx, link)
			return
		}
		where := "outbound/shadowsocks[" + s.plugin.tag + "]"
		if o.Target.Port == 53 {
			noticeNoUDP(&s.plugin.notices, where, "v2ray-plugin in QUIC mode carries no UDP; DNS queries go over TCP through the plugin")
			dest := vnet.TCPDestination(o.Target.Address, o.Target.Port)
			dnsOverTCP(ctx, link, func() (gonet.Conn, error) { return dialHandler(ctx, s.Handler, dest) })
			return
		}
		noticeNoUDP(&s.plugin.notices, where, "v2ray-plugin in QUIC mode carries no UDP (the server's UDP port is the plugin's); UDP through it is refused")
		interrupt(link)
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
