// A TUIC (version 5) server for the engine's tests, on loopback over QUIC: it checks the login
// (the UUID and the token the TLS session exports for it), relays TCP on the streams a Connect
// command opens and UDP in the mode each session's first packet came in (datagrams or
// unidirectional streams), reassembling fragments. It prints one line per event:
// "listening <address>", "authenticated", "refused <why>", "tcp <target>",
// "udp <target> <native|quic>", "dissociate <id>" and "heartbeat".
//
//	tuic-server -listen 127.0.0.1:PORT -uuid UUID -password P -cert FILE -key FILE [-udp=false]
package main

import (
	"bytes"
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/subtle"
	"crypto/tls"
	"crypto/x509"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"flag"
	"fmt"
	"io"
	"math/big"
	"net"
	"os"
	"strconv"
	"strings"
	"sync"
	"time"

	quic "github.com/lucas-clemente/quic-go"

	"velmorin/udpoffload"
)

const (
	version        = 5
	cmdAuth        = 0
	cmdConnect     = 1
	cmdPacket      = 2
	cmdDissociate  = 3
	cmdHeartbeat   = 4
	datagramBudget = 1100
)

var (
	userID    [16]byte
	password  string
	relayUDP  bool
	output    sync.Mutex
	heartbeat sync.Once
)

func say(format string, args ...interface{}) {
	output.Lock()
	defer output.Unlock()
	fmt.Printf(format+"\n", args...)
}

// readAddress reads TYPE, ADDR and PORT; "none" (0xff) has neither address nor port.
func readAddress(r io.Reader) (string, bool, error) {
	var kind [1]byte
	if _, err := io.ReadFull(r, kind[:]); err != nil {
		return "", false, err
	}
	var host string
	switch kind[0] {
	case 0xff:
		return "", false, nil
	case 0:
		var n [1]byte
		if _, err := io.ReadFull(r, n[:]); err != nil {
			return "", false, err
		}
		name := make([]byte, n[0])
		if _, err := io.ReadFull(r, name); err != nil {
			return "", false, err
		}
		host = string(name)
	case 1, 2:
		ip := make(net.IP, 4+12*int(kind[0]-1))
		if _, err := io.ReadFull(r, ip); err != nil {
			return "", false, err
		}
		host = ip.String()
	default:
		return "", false, fmt.Errorf("address type %d", kind[0])
	}
	var port [2]byte
	if _, err := io.ReadFull(r, port[:]); err != nil {
		return "", false, err
	}
	return net.JoinHostPort(host, strconv.Itoa(int(binary.BigEndian.Uint16(port[:])))), true, nil
}

func writeAddress(dst []byte, addr *net.UDPAddr) []byte {
	if ip4 := addr.IP.To4(); ip4 != nil {
		dst = append(append(dst, 1), ip4...)
	} else {
		dst = append(append(dst, 2), addr.IP.To16()...)
	}
	return binary.BigEndian.AppendUint16(dst, uint16(addr.Port))
}

// connection is one client's QUIC connection: its login state and UDP sessions.
type connection struct {
	quic   quic.Connection
	authed chan struct{}
	once   sync.Once

	mutex    sync.Mutex
	sessions map[uint16]*udpSession
	pending  map[[2]uint16][][]byte // fragments by (session, packet)
	targets  map[[2]uint16]string
}

type udpSession struct {
	socket *net.UDPConn
	viaUni bool // answers on unidirectional streams ("quic" mode)
	nextID uint16
}

// waitAuth holds a command until the login was checked; false when it failed or never came.
func (c *connection) waitAuth() bool {
	select {
	case <-c.authed:
		return true
	case <-c.quic.Context().Done():
		return false
	case <-time.After(10 * time.Second):
		return false
	}
}

func (c *connection) authenticate(r io.Reader) {
	var body [48]byte
	if _, err := io.ReadFull(r, body[:]); err != nil {
		say("refused short login")
		c.quic.CloseWithError(1, "short login")
		return
	}
	state := c.quic.ConnectionState().TLS
	want, err := state.ExportKeyingMaterial(string(userID[:]), []byte(password), 32)
	if err != nil || subtle.ConstantTimeCompare(body[:16], userID[:]) != 1 ||
		subtle.ConstantTimeCompare(body[16:], want) != 1 {
		say("refused authentication failed")
		c.quic.CloseWithError(1, "authentication failed")
		return
	}
	say("authenticated")
	c.once.Do(func() { close(c.authed) })
}

func (c *connection) serve() {
	go c.acceptStreams()
	go c.acceptDatagrams()
	for {
		stream, err := c.quic.AcceptUniStream(context.Background())
		if err != nil {
			return
		}
		go func() {
			head := make([]byte, 2)
			if _, err := io.ReadFull(stream, head); err != nil {
				return
			}
			if head[0] != version {
				say("refused version %d", head[0])
				c.quic.CloseWithError(2, "unsupported version")
				return
			}
			switch head[1] {
			case cmdAuth:
				c.authenticate(stream)
			case cmdPacket:
				if c.waitAuth() {
					c.packet(stream, true)
				}
			case cmdDissociate:
				var id [2]byte
				if _, err := io.ReadFull(stream, id[:]); err == nil && c.waitAuth() {
					c.dissociate(binary.BigEndian.Uint16(id[:]))
				}
			default:
				say("refused command %d on a unidirectional stream", head[1])
			}
		}()
	}
}

func (c *connection) acceptStreams() {
	for {
		stream, err := c.quic.AcceptStream(context.Background())
		if err != nil {
			return
		}
		go func() {
			head := make([]byte, 2)
			if _, err := io.ReadFull(stream, head); err != nil || head[0] != version || head[1] != cmdConnect {
				stream.CancelRead(3)
				stream.CancelWrite(3)
				return
			}
			target, ok, err := readAddress(stream)
			if err != nil || !ok || !c.waitAuth() {
				stream.CancelRead(3)
				stream.CancelWrite(3)
				return
			}
			say("tcp %s", target)
			remote, err := net.DialTimeout("tcp", target, 10*time.Second)
			if err != nil {
				stream.CancelRead(4)
				stream.CancelWrite(4)
				return
			}
			go func() {
				io.Copy(remote, stream)
				remote.(*net.TCPConn).CloseWrite()
			}()
			io.Copy(stream, remote)
			stream.Close()
			remote.Close()
		}()
	}
}

func (c *connection) acceptDatagrams() {
	for {
		message, err := c.quic.ReceiveMessage()
		if err != nil {
			return
		}
		if len(message) < 2 || message[0] != version {
			continue
		}
		switch message[1] {
		case cmdHeartbeat:
			heartbeat.Do(func() { say("heartbeat") })
		case cmdPacket:
			go func() {
				if c.waitAuth() {
					c.packet(bytes.NewReader(message[2:]), false)
				}
			}()
		}
	}
}

// packet takes one Packet command (after its head) and sends the packet on once it is whole.
func (c *connection) packet(r io.Reader, viaUni bool) {
	var fields [8]byte
	if _, err := io.ReadFull(r, fields[:]); err != nil {
		return
	}
	assoc := binary.BigEndian.Uint16(fields[0:])
	id := binary.BigEndian.Uint16(fields[2:])
	total, part := int(fields[4]), int(fields[5])
	size := binary.BigEndian.Uint16(fields[6:])
	target, hasTarget, err := readAddress(r)
	if err != nil || total == 0 || part >= total {
		return
	}
	payload := make([]byte, size)
	if _, err := io.ReadFull(r, payload); err != nil {
		return
	}
	key := [2]uint16{assoc, id}
	c.mutex.Lock()
	if total > 1 {
		if len(c.pending[key]) != total {
			c.pending[key] = make([][]byte, total)
		}
		c.pending[key][part] = payload
		if hasTarget {
			c.targets[key] = target
		}
		for _, p := range c.pending[key] {
			if p == nil {
				c.mutex.Unlock()
				return
			}
		}
		payload = bytes.Join(c.pending[key], nil)
		target, hasTarget = c.targets[key]
		delete(c.pending, key)
		delete(c.targets, key)
	}
	if !hasTarget {
		c.mutex.Unlock()
		return
	}
	session := c.sessions[assoc]
	if session == nil {
		socket, err := net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1)})
		if err != nil {
			c.mutex.Unlock()
			return
		}
		session = &udpSession{socket: socket, viaUni: viaUni}
		c.sessions[assoc] = session
		if relayUDP {
			go c.answer(assoc, session)
		}
	}
	c.mutex.Unlock()
	mode := "native"
	if viaUni {
		mode = "quic"
	}
	say("udp %s %s", target, mode)
	if !relayUDP {
		return
	}
	if to, err := net.ResolveUDPAddr("udp", target); err == nil {
		session.socket.WriteToUDP(payload, to)
	}
}

// answer sends what the session's socket receives back to the client, in the session's mode.
func (c *connection) answer(assoc uint16, s *udpSession) {
	buffer := make([]byte, 64*1024)
	for {
		n, from, err := s.socket.ReadFromUDP(buffer)
		if err != nil {
			return
		}
		s.nextID++
		for _, command := range packets(assoc, s.nextID, from, buffer[:n], s.viaUni) {
			if s.viaUni {
				if stream, err := c.quic.OpenUniStream(); err == nil {
					stream.Write(command)
					stream.Close()
				}
			} else {
				c.quic.SendMessage(command)
			}
		}
	}
}

// packets cuts an answer into Packet commands; datagrams stay within the budget.
func packets(assoc, id uint16, from *net.UDPAddr, payload []byte, viaUni bool) [][]byte {
	address := writeAddress(nil, from)
	room := datagramBudget - 10 - len(address)
	if viaUni {
		room = len(payload)
	}
	var parts [][]byte
	for len(payload) > room {
		parts, payload = append(parts, payload[:room]), payload[room:]
	}
	parts = append(parts, payload)
	out := make([][]byte, 0, len(parts))
	for i, part := range parts {
		command := []byte{version, cmdPacket}
		command = binary.BigEndian.AppendUint16(command, assoc)
		command = binary.BigEndian.AppendUint16(command, id)
		command = append(command, byte(len(parts)), byte(i))
		command = binary.BigEndian.AppendUint16(command, uint16(len(part)))
		if i == 0 {
			command = append(command, address...)
		} else {
			command = append(command, 0xff)
		}
		out = append(out, append(command, part...))
	}
	return out
}

func (c *connection) dissociate(assoc uint16) {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	if s := c.sessions[assoc]; s != nil {
		s.socket.Close()
		delete(c.sessions, assoc)
		say("dissociate %d", assoc)
	}
}

func (c *connection) close() {
	c.mutex.Lock()
	defer c.mutex.Unlock()
	for _, s := range c.sessions {
		s.socket.Close()
	}
}

// certificate loads the given pair, or makes a self-signed one for "localhost".
func certificate(certFile, keyFile string) (tls.Certificate, error) {
	if certFile != "" {
		return tls.LoadX509KeyPair(certFile, keyFile)
	}
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return tls.Certificate{}, err
	}
	template := &x509.Certificate{
		SerialNumber: big.NewInt(1),
		DNSNames:     []string{"localhost"},
		NotBefore:    time.Now().Add(-time.Hour),
		NotAfter:     time.Now().Add(48 * time.Hour),
	}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		return tls.Certificate{}, err
	}
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}, nil
}

func main() {
	listen := flag.String("listen", "127.0.0.1:0", "UDP address to serve on")
	uuid := flag.String("uuid", "", "the user's UUID")
	flag.StringVar(&password, "password", "", "the user's password")
	certFile := flag.String("cert", "", "certificate (PEM); empty: a self-signed one for localhost")
	keyFile := flag.String("key", "", "the certificate's key (PEM)")
	alpn := flag.String("alpn", "h3", "ALPN protocols, comma-separated")
	flag.BoolVar(&relayUDP, "udp", true, "relay UDP (false: take packets, never answer)")
	flag.Parse()
	raw, err := hex.DecodeString(strings.ReplaceAll(*uuid, "-", ""))
	if err != nil || len(raw) != 16 {
		fmt.Fprintln(os.Stderr, "-uuid must be a UUID")
		os.Exit(2)
	}
	copy(userID[:], raw)
	cert, err := certificate(*certFile, *keyFile)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	socket, err := net.ListenPacket("udp", *listen)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	// Runs of full packets leave in one segmented write, as servers on current QUIC stacks send.
	listener, err := quic.Listen(udpoffload.Segmenting(socket), &tls.Config{
		Certificates: []tls.Certificate{cert},
		NextProtos:   strings.Split(*alpn, ","),
		MinVersion:   tls.VersionTLS13,
	}, &quic.Config{EnableDatagrams: true, MaxIdleTimeout: time.Minute, MaxIncomingStreams: 1 << 12, MaxIncomingUniStreams: 1 << 12})
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	say("listening %s", listener.Addr())
	for {
		conn, err := listener.Accept(context.Background())
		if err != nil {
			if !errors.Is(err, net.ErrClosed) {
				fmt.Fprintln(os.Stderr, err)
			}
			return
		}
		c := &connection{quic: conn, authed: make(chan struct{}), sessions: map[uint16]*udpSession{},
			pending: map[[2]uint16][][]byte{}, targets: map[[2]uint16]string{}}
		go func() {
			c.serve()
			c.close()
		}()
	}
}
