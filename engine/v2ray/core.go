// The proxy core of the engine library: one v2ray instance at a time, the mixed port in front of
// its HTTP inbound and our SOCKS5 (socks5.go), outbound groups that switch at run time, URL tests
// through one named outbound and the traffic counters. Built as a C archive and linked into
// libcore.so, whose C++ part owns the engine's state and calls the functions below.
package main

/*
#include <stdint.h>
#include <stdlib.h>

// Defined by the C++ part of the library: one line of the core's log.
extern void velmorinCoreLog(int severity, const char* text);
static inline void coreLog(int severity, const char* text) { velmorinCoreLog(severity, text); }
*/
import "C"

import (
	"bufio"
	"context"
	"crypto/x509"
	"errors"
	"fmt"
	gonet "net"
	"net/http"
	"os"
	"strings"
	"sync"
	"sync/atomic"
	"time"
	"unsafe"

	"velmorin/route"

	"v2ray.com/core"
	applog "v2ray.com/core/app/log"
	"v2ray.com/core/common"
	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/serial"
	"v2ray.com/core/common/session"
	"v2ray.com/core/features/dns"
	"v2ray.com/core/features/outbound"
	"v2ray.com/core/features/routing"
	"v2ray.com/core/features/stats"
	confserial "v2ray.com/core/infra/conf/serial"
	_ "v2ray.com/core/main/distro/all"
	"v2ray.com/core/proxy"
	vhttp "v2ray.com/core/proxy/http"
	"v2ray.com/core/transport"
	"v2ray.com/core/transport/internet"
	"v2ray.com/core/transport/pipe"
)

// How long a client of the mixed port may take to send its whole request head (SOCKS5 greeting
// and request, or HTTP request line and headers), counted from its connection.
const handshakeTimeout = 30 * time.Second

// How deep groups may nest inside each other before a dispatch is refused.
const maxGroupDepth = 8

type groupDepthKey struct{}

// logHandler hands the core's log lines to the host; the log configuration filters them.
type logHandler struct{}

func (logHandler) Handle(msg commlog.Message) {
	severity := commlog.Severity_Info
	text := msg.String()
	if general, ok := msg.(*commlog.GeneralMessage); ok {
		severity = general.Severity
		text = serial.ToString(general.Content)
	}
	hostLog(severity, text)
}

func hostLog(severity commlog.Severity, text string) {
	line := C.CString(text)
	C.coreLog(C.int(severity), line)
	C.free(unsafe.Pointer(line))
}

func init() {
	// Names the core asks the system for are looked up past the tunnel.
	gonet.DefaultResolver = &gonet.Resolver{PreferGo: true, Dial: markedDialer(10 * time.Second).DialContext}
	// The core's console log goes to the host instead of the standard output.
	common.Must(applog.RegisterHandlerCreator(applog.LogType_Console,
		func(applog.LogType, applog.HandlerCreatorOptions) (commlog.Handler, error) {
			return logHandler{}, nil
		}))
}

// group is an outbound that hands every connection to its selected member.
type group struct {
	tag      string
	manager  outbound.Manager
	selected atomic.Value // string
	tester   *urlTester   // URL-test groups only
}

func (g *group) Tag() string  { return g.tag }
func (g *group) Start() error { return nil }
func (g *group) Close() error { return nil }

func (g *group) Dispatch(ctx context.Context, link *transport.Link) {
	depth, _ := ctx.Value(groupDepthKey{}).(int)
	if g.tester != nil {
		g.tester.used()
		g.tester.waitFirstAnswer(ctx)
	}
	member, _ := g.selected.Load().(string)
	handler := g.manager.GetHandler(member)
	if handler == nil || depth >= maxGroupDepth {
		hostLog(commlog.Severity_Warning, fmt.Sprintf("outbound/%s: no usable member (selected %q)", g.tag, member))
		common.Interrupt(link.Writer)
		common.Interrupt(link.Reader)
		return
	}
	if g.tester != nil {
		link = g.tester.watch(member, link)
	}
	handler.Dispatch(context.WithValue(ctx, groupDepthKey{}, depth+1), link)
}

// running is the one started configuration.
type running struct {
	instance   *core.Instance
	manager    outbound.Manager
	dispatcher routing.Dispatcher
	stats      stats.Manager
	groups     map[string]*group
	outbounds  []string
	inbounds   []string // the core's own inbounds, counted by the core
	traffic    traffic  // what the mixed port and the TUN carried
	http       proxy.Inbound
	listener   gonet.Listener
	ctx        context.Context
	cancel     context.CancelFunc
	wait       sync.WaitGroup
	clients    *heldClients // the mixed port's
	connected  int64
	tun        *tunInbound
	tproxy     []*transparentInbound
	sniff      bool               // the mixed port's connections are sniffed
	own        []outbound.Handler // WireGuard, SSH, shadowsocks 2022, Vision and the QUIC proxies
	plugins    []*pluginProcess   // shadowsocks plugins (sip003.go)
}

var (
	lifecycle sync.Mutex   // start and stop
	current   atomic.Value // *running
)

func active() *running {
	r, _ := current.Load().(*running)
	return r
}

type groupSpec struct {
	Tag      string `json:"tag"`
	Selected string `json:"selected"`
}

func answer(err error) *C.char {
	if err == nil {
		return C.CString("")
	}
	return C.CString(err.Error())
}

// velmorinCoreStart runs `config` (v2ray's JSON) with what `host` lists ({"groups":
// [{"tag","selected"}], "wireguard": [..], "ssh": [..], "tun": {..}}) and serves the mixed port
// on listen:port. Answers "" or the reason; the caller frees the answer.
//
//export velmorinCoreStart
func velmorinCoreStart(config, host, listen *C.char, port C.int) *C.char {
	lifecycle.Lock()
	defer lifecycle.Unlock()
	if active() != nil {
		return answer(errors.New("core already running"))
	}
	r, err := startCore(C.GoString(config), C.GoString(host), C.GoString(listen), int(port))
	if err != nil {
		return answer(err)
	}
	current.Store(r)
	return answer(nil)
}

// The Go runtime copied the environment when the library loaded; the certificate locations are
// taken from the host's current one, as a C library would read them.
func adoptCertificateEnvironment() {
	for _, name := range []string{"SSL_CERT_FILE", "SSL_CERT_DIR"} {
		key := C.CString(name)
		if value := C.getenv(key); value != nil {
			os.Setenv(name, C.GoString(value))
		}
		C.free(unsafe.Pointer(key))
	}
}

// velmorinCorePrepare readies, in the background, what the first start of this process would
// otherwise wait for: the system's root certificates and the rule sets the last start in the
// working folder `dir` read. The engine is set up when the user heads for the connect button,
// and a connect begins some 100 ms later.
//
//export velmorinCorePrepare
func velmorinCorePrepare(dir *C.char) {
	adoptCertificateEnvironment()
	go x509.SystemCertPool()
	route.ReadAhead(C.GoString(dir))
}

func startCore(configText, hostText, listen string, port int) (*running, error) {
	adoptCertificateEnvironment()
	// Go reads the system's root certificates once, on their first use: the bundle and then every
	// file of the certificates folder, about 0.1 s of parsing that the first TLS handshake of
	// the first run would wait for. The set-up has started reading them (velmorinCorePrepare);
	// without it they are read now (from the locations just taken), beside the run's set-up; a
	// handshake that comes first waits for the rest of it.
	go x509.SystemCertPool()
	host, err := decodeHostSpec(hostText)
	if err != nil {
		return nil, err
	}
	applyRunOptions(host.Run)
	if err := applyUDPTimeout(host.UDPTime); err != nil {
		return nil, err
	}
	configText, plugins, err := startPlugins(configText, host.Plugins)
	if err != nil {
		return nil, err
	}
	r, err := startInstance(configText, host, plugins, listen, port)
	if err != nil {
		stopPlugins(plugins)
		return nil, err
	}
	r.plugins = plugins
	return r, nil
}

func startInstance(configText string, host hostSpec, plugins []*pluginProcess, listen string, port int) (*running, error) {
	route, configText, err := prepareRoute(host.Route, configText)
	if err != nil {
		return nil, err
	}
	configText, ruled, err := takeRuleDNSServers(configText)
	if err != nil {
		return nil, err
	}
	config, err := confserial.LoadJSONConfig(strings.NewReader(configText))
	if err != nil {
		return nil, err
	}
	if err := applyStreams(config, host.Streams); err != nil {
		return nil, err
	}
	ownPorts := map[vnet.Port]bool{}
	if port > 0 {
		ownPorts[vnet.Port(port)] = true
	}
	transparentSpecs := takeTransparentInbounds(config, ownPorts)
	instance, err := core.New(config)
	if err != nil {
		return nil, err
	}
	r := &running{
		instance: instance,
		manager:  instance.GetFeature(outbound.ManagerType()).(outbound.Manager),
		stats:    instance.GetFeature(stats.ManagerType()).(stats.Manager),
		groups:   map[string]*group{},
		clients:  newHeldClients("inbound/mixed"),
		sniff:    host.Sniff,
	}
	if route != nil {
		// A stop waits for the rule sets still being read, so none logs after its run.
		r.wait.Add(1)
		go func() {
			defer r.wait.Done()
			route.WaitSets()
		}()
	}
	r.dispatcher = countedDispatcher{instance.GetFeature(routing.DispatcherType()).(routing.Dispatcher), &r.traffic}
	for _, o := range config.Outbound {
		if !strings.HasSuffix(o.Tag, pluginUDPTag("")) {
			r.outbounds = append(r.outbounds, o.Tag)
		}
	}
	if err := splitPluginUDP(r.manager, plugins); err != nil {
		instance.Close()
		return nil, err
	}
	for _, in := range config.Inbound {
		r.inbounds = append(r.inbounds, in.Tag)
	}
	resolver, err := newRuledResolver(instance, instance.GetFeature(dns.ClientType()).(dns.Client), ruled, route.ruleSets())
	if err != nil {
		instance.Close()
		return nil, err
	}
	if err := restrictDNSFamilies(r.manager, resolver, r.outbounds, host.DNSFamily); err != nil {
		instance.Close()
		return nil, err
	}
	if err := r.addOwnOutbounds(resolver, host); err != nil {
		r.closeOwn()
		instance.Close()
		return nil, err
	}
	if route != nil {
		route.manager = r.manager
		if route.fake != nil {
			route.fake.resolver = resolver
		}
		if err := r.manager.AddHandler(context.Background(), route); err != nil {
			instance.Close()
			return nil, err
		}
	}
	for _, spec := range host.Groups {
		g := &group{tag: spec.Tag, manager: r.manager}
		g.selected.Store(spec.Selected)
		r.groups[spec.Tag] = g
		if err := r.manager.AddHandler(context.Background(), g); err != nil {
			instance.Close()
			return nil, err
		}
	}
	r.addURLTests(host.URLTests)
	httpInbound, err := core.CreateObject(instance, &vhttp.ServerConfig{})
	if err == nil {
		r.http = httpInbound.(proxy.Inbound)
	}
	if err != nil {
		instance.Close()
		return nil, err
	}
	if err := instance.Start(); err != nil {
		instance.Close()
		return nil, err
	}
	r.ctx, r.cancel = context.WithCancel(context.WithValue(context.Background(), core.V2rayKey(1), instance))
	if route != nil {
		route.fetchRemote(r.ctx, r, &r.wait)
	}
	if host.Tun != nil {
		host.Tun.localServers = localServersOf(configText, host)
		r.tun, err = openTun(r.ctx, *host.Tun, r.dispatcher, &r.connected)
		if err != nil {
			r.cancel()
			instance.Close()
			r.closeOwn()
			return nil, err
		}
	}
	if port > 0 {
		r.listener, err = gonet.Listen("tcp", gonet.JoinHostPort(listen, fmt.Sprint(port)))
		if err != nil {
			if r.tun != nil {
				r.tun.close()
			}
			r.closeOwn()
			r.cancel()
			instance.Close()
			return nil, err
		}
		r.wait.Add(1)
		go r.acceptLoop()
	}
	for _, spec := range transparentSpecs {
		t, err := openTransparent(r.ctx, spec, r.dispatcher, &r.connected, ownListeners(ownPorts))
		if err != nil {
			hostLog(commlog.Severity_Warning, fmt.Sprintf("inbound/tproxy[%s]: left out: %v", spec.tag, err))
			continue
		}
		r.tproxy = append(r.tproxy, t)
	}
	r.startURLTests()
	return r, nil
}

func (r *running) acceptLoop() {
	defer r.wait.Done()
	for {
		conn, err := r.listener.Accept()
		if err != nil {
			return
		}
		client := r.clients.admit(conn, true)
		if client == nil {
			continue
		}
		atomic.AddInt64(&r.connected, 1)
		r.wait.Add(1)
		go r.serve(conn, client)
	}
}

// serve hands one client of the mixed port to SOCKS5 (first byte 5) or the HTTP inbound.
func (r *running) serve(conn gonet.Conn, client *heldClient) {
	defer func() {
		conn.Close()
		r.clients.release(conn)
		atomic.AddInt64(&r.connected, -1)
		r.wait.Done()
	}()
	reader := bufio.NewReader(conn)
	// One deadline for the whole head: SOCKS5 clears it once the request is read, the HTTP
	// inbound once the request head is (peekedConn keeps it from moving the deadline later).
	headDeadline := time.Now().Add(handshakeTimeout)
	conn.SetReadDeadline(headDeadline)
	first, err := reader.Peek(1)
	if err != nil {
		return
	}
	ctx := session.ContextWithID(r.ctx, session.NewID())
	ctx = session.ContextWithInbound(ctx, &session.Inbound{
		Source:  vnet.DestinationFromAddr(conn.RemoteAddr()),
		Gateway: vnet.DestinationFromAddr(conn.LocalAddr()),
		Tag:     "mixed-in",
	})
	content := new(session.Content)
	if r.sniff {
		sniffingOn(content)
	}
	ctx = session.ContextWithContent(ctx, content)
	if first[0] == 5 {
		err = r.serveSocks5(ctx, conn, reader, client.headRead)
	} else {
		peeked := newPeekedConn(conn, reader)
		peeked.headDeadline = headDeadline
		peeked.headRead = client.headRead
		err = r.http.Process(ctx, vnet.Network_TCP, internet.Connection(peeked), abandonable{r.dispatcher, peeked})
	}
	if err != nil {
		hostLog(commlog.Severity_Debug, "inbound/mixed[mixed-in]: connection ends: "+err.Error())
	}
}

// addOwnOutbounds creates the WireGuard and SSH outbounds and hands them to the core's manager.
func (r *running) addOwnOutbounds(resolver dns.Client, host hostSpec) error {
	for _, spec := range host.Wireguard {
		w, err := newWireguardOutbound(spec, resolver, host.Tun != nil && host.Tun.AutoRoute)
		if err != nil {
			return fmt.Errorf("outbound/wireguard[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, w)
	}
	for _, spec := range host.SSH {
		s, err := newSSHOutbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/ssh[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, s)
	}
	for _, spec := range host.SS2022 {
		s, err := newSS2022Outbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/shadowsocks[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, s)
	}
	for _, spec := range host.Vision {
		v, err := newVisionOutbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/vless[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, v)
	}
	for _, spec := range host.Hysteria2 {
		h, err := newHysteria2Outbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/hysteria2[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, h)
	}
	for _, spec := range host.Hysteria {
		h, err := newHysteriaOutbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/hysteria[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, h)
	}
	for _, spec := range host.TUIC {
		t, err := newTUICOutbound(spec)
		if err != nil {
			return fmt.Errorf("outbound/tuic[%s]: %w", spec.Tag, err)
		}
		r.own = append(r.own, t)
	}
	for _, handler := range r.own {
		if err := r.manager.AddHandler(context.Background(), handler); err != nil {
			return err
		}
		r.outbounds = append(r.outbounds, handler.Tag())
	}
	return nil
}

func (r *running) closeOwn() {
	for _, handler := range r.own {
		handler.Close()
	}
}

func (r *running) close() {
	if r.tun != nil {
		r.tun.close()
	}
	if r.listener != nil {
		r.listener.Close()
	}
	for _, t := range r.tproxy {
		t.close()
	}
	r.cancel()
	r.clients.closeAll()
	r.wait.Wait()
	r.instance.Close()
	r.closeOwn()
	stopPlugins(r.plugins)
}

// velmorinCoreStop closes the mixed port and every connection and ends the running instance.
//
//export velmorinCoreStop
func velmorinCoreStop() {
	lifecycle.Lock()
	defer lifecycle.Unlock()
	if r := active(); r != nil {
		current.Store((*running)(nil))
		r.close()
	}
}

// velmorinCoreSelect makes `member` the outbound the group `tag` uses.
//
//export velmorinCoreSelect
func velmorinCoreSelect(tag, member *C.char) *C.char {
	r := active()
	if r == nil {
		return answer(errors.New("core not running"))
	}
	g := r.groups[C.GoString(tag)]
	if g == nil {
		return answer(fmt.Errorf("group not found: %s", C.GoString(tag)))
	}
	g.selected.Store(C.GoString(member))
	return answer(nil)
}

// dial opens a connection to dest through the outbound `tag` alone, without routing.
func (r *running) dial(ctx context.Context, tag string, dest vnet.Destination) (gonet.Conn, error) {
	handler := r.manager.GetHandler(tag)
	if handler == nil {
		return nil, fmt.Errorf("outbound not found: %s", tag)
	}
	return dialHandler(ctx, handler, dest)
}

// dialHandler opens a connection to dest through `handler`.
func dialHandler(ctx context.Context, handler outbound.Handler, dest vnet.Destination) (gonet.Conn, error) {
	upReader, upWriter := pipe.New(pipe.WithSizeLimit(64 * 1024))
	downReader, downWriter := pipe.New(pipe.WithSizeLimit(64 * 1024))
	ctx = session.ContextWithOutbound(ctx, &session.Outbound{Target: dest})
	go handler.Dispatch(ctx, &transport.Link{Reader: upReader, Writer: downWriter})
	return vnet.NewConnection(vnet.ConnectionInputMulti(upWriter), vnet.ConnectionOutputMulti(downReader)), nil
}

// velmorinCoreUrlTest fetches `url` through the outbound `tag` and answers the time it took in
// milliseconds (at least 1), or -1 with `error` set (the caller frees it).
//
//export velmorinCoreUrlTest
func velmorinCoreUrlTest(tag, url *C.char, timeoutMs C.int, errorText **C.char) C.longlong {
	r := active()
	if r == nil {
		*errorText = answer(errors.New("core not running"))
		return -1
	}
	delay, err := r.urlTest(C.GoString(tag), C.GoString(url), time.Duration(timeoutMs)*time.Millisecond)
	*errorText = answer(err)
	if err != nil {
		return -1
	}
	return C.longlong(delay)
}

func (r *running) urlTest(tag, url string, timeout time.Duration) (int64, error) {
	ctx, cancel := context.WithTimeout(r.ctx, timeout)
	defer cancel()
	client := r.clientThrough(ctx, tag)
	client.CheckRedirect = func(*http.Request, []*http.Request) error { return http.ErrUseLastResponse }
	request, err := http.NewRequestWithContext(ctx, http.MethodGet, url, nil)
	if err != nil {
		return 0, err
	}
	began := time.Now()
	response, err := client.Do(request)
	if err != nil {
		// An outbound that knows why its server failed tells that instead.
		if reporter, ok := r.manager.GetHandler(tag).(interface{ lastFailure() error }); ok {
			if why := reporter.lastFailure(); why != nil {
				return 0, why
			}
		}
		return 0, err
	}
	response.Body.Close()
	delay := time.Since(began).Milliseconds()
	if delay < 1 {
		delay = 1
	}
	return delay, nil
}

// velmorinCoreTraffic answers the bytes the clients of every inbound sent and received so far and
// the open connections of the mixed port.
//
//export velmorinCoreTraffic
func velmorinCoreTraffic(uplink, downlink, connections *C.longlong) {
	*uplink, *downlink, *connections = 0, 0, 0
	r := active()
	if r == nil {
		return
	}
	*uplink, *downlink = C.longlong(r.traffic.uplink.Load()), C.longlong(r.traffic.downlink.Load())
	for _, tag := range r.inbounds {
		if c := r.stats.GetCounter("inbound>>>" + tag + ">>>traffic>>>uplink"); c != nil {
			*uplink += C.longlong(c.Value())
		}
		if c := r.stats.GetCounter("inbound>>>" + tag + ">>>traffic>>>downlink"); c != nil {
			*downlink += C.longlong(c.Value())
		}
	}
	*connections = C.longlong(atomic.LoadInt64(&r.connected))
}

func main() {}
