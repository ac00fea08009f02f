// The VLESS server with the flow "xtls-rprx-vision" behind the REALITY listener: it reads the
// request, connects to its target itself and carries the stream in padded frames ([id once]
// command, content length, padding length, content, padding) until either side ends padding;
// after the command "direct" that side's bytes go on beneath the TLS records.
package main

import (
	"bytes"
	"encoding/binary"
	"encoding/hex"
	"errors"
	"fmt"
	"io"
	"math/rand"
	"net"
	"strconv"
	"strings"
	"sync"

	"velmorin/testpeer/tls13"
)

var visionUser [16]byte

// visionState is what both directions learned about the inner traffic.
type visionState struct {
	sync.Mutex
	packetsLeft int
	clientHello bool // the client started a TLS handshake
	tls13       bool // the target answered with a TLS 1.3 ServerHello
	serverHello bool
}

// look watches the first packets of either direction for TLS's hellos.
func (v *visionState) look(p []byte) {
	v.Lock()
	defer v.Unlock()
	if v.packetsLeft == 0 || len(p) < 6 {
		return
	}
	v.packetsLeft--
	if p[0] == 0x16 && p[1] == 3 && p[5] == 1 {
		v.clientHello = true
	}
	if p[0] == 0x16 && p[1] == 3 && p[2] == 3 && p[5] == 2 {
		v.serverHello = true
		v.tls13 = bytes.Contains(p, []byte{0, 0x2b, 0, 2, 3, 4})
		v.packetsLeft = 0
	}
}

func readRequest(r io.Reader) (string, string, error) {
	head := make([]byte, 18)
	if _, err := io.ReadFull(r, head); err != nil {
		return "", "", err
	}
	if head[0] != 0 || !bytes.Equal(head[1:17], visionUser[:]) {
		return "", "", errors.New("unknown user")
	}
	addons := make([]byte, head[17])
	if _, err := io.ReadFull(r, addons); err != nil {
		return "", "", err
	}
	flow := ""
	if len(addons) > 2 && addons[0] == 0x0a && int(addons[1]) == len(addons)-2 {
		flow = string(addons[2:])
	}
	rest := make([]byte, 4)
	if _, err := io.ReadFull(r, rest); err != nil {
		return "", "", err
	}
	if rest[0] != 1 {
		return "", "", fmt.Errorf("command %d", rest[0])
	}
	port := binary.BigEndian.Uint16(rest[1:3])
	var host string
	switch rest[3] {
	case 1, 3:
		ip := make([]byte, 4+12*int(rest[3]/3))
		if _, err := io.ReadFull(r, ip); err != nil {
			return "", "", err
		}
		host = net.IP(ip).String()
	case 2:
		size := make([]byte, 1)
		if _, err := io.ReadFull(r, size); err != nil {
			return "", "", err
		}
		name := make([]byte, size[0])
		if _, err := io.ReadFull(r, name); err != nil {
			return "", "", err
		}
		host = string(name)
	default:
		return "", "", errors.New("unknown address type")
	}
	return net.JoinHostPort(host, strconv.Itoa(int(port))), flow, nil
}

func serveVision(secure *tls13.Conn) {
	defer secure.Raw().Close()
	target, flow, err := readRequest(secure)
	if err != nil {
		say("vision: refused: %v", err)
		return
	}
	if flow != "xtls-rprx-vision" {
		say("vision: refused: flow %q", flow)
		return
	}
	upstream, err := net.Dial("tcp", target)
	if err != nil {
		return
	}
	defer upstream.Close()
	say("vision: stream to %s", target)
	state := &visionState{packetsLeft: 8}
	go func() {
		mode := unpad(secure, upstream, state)
		var err error
		switch mode {
		case "direct":
			say("vision: the client ended padding (%s)", mode)
			_, err = io.Copy(upstream, secure.Buffered())
		case "end":
			say("vision: the client ended padding (%s)", mode)
			_, err = io.Copy(upstream, secure)
		}
		if err == nil {
			upstream.(*net.TCPConn).CloseWrite()
		}
	}()
	mode := padDownlink(secure, upstream, state)
	if mode != "" {
		say("vision: the server ended padding (%s)", mode)
	}
	if mode == "direct" {
		io.Copy(secure.Raw(), upstream)
		secure.Raw().(*net.TCPConn).CloseWrite()
	} else if mode != "" {
		io.Copy(secure, upstream)
		secure.CloseWrite()
	}
}

// unpad reads the client's frames into `upstream` until a frame ends padding; answers how
// ("end" or "direct"), or "" when the stream broke off.
func unpad(secure *tls13.Conn, upstream net.Conn, state *visionState) string {
	id := make([]byte, 16)
	if _, err := io.ReadFull(secure, id); err != nil || !bytes.Equal(id, visionUser[:]) {
		say("vision: the client's frames do not start with its id")
		return ""
	}
	header := make([]byte, 5)
	for {
		if _, err := io.ReadFull(secure, header); err != nil {
			return ""
		}
		content := make([]byte, binary.BigEndian.Uint16(header[1:3]))
		if _, err := io.ReadFull(secure, content); err != nil {
			return ""
		}
		if _, err := io.CopyN(io.Discard, secure, int64(binary.BigEndian.Uint16(header[3:5]))); err != nil {
			return ""
		}
		state.look(content)
		if _, err := upstream.Write(content); err != nil {
			return ""
		}
		switch header[0] {
		case 1:
			return "end"
		case 2:
			return "direct"
		}
	}
}

// padDownlink writes the response header and the target's packets as frames until padding ends;
// answers how, or "" when the target ended first.
func padDownlink(secure *tls13.Conn, upstream net.Conn, state *visionState) string {
	out := []byte{0, 0} // the response: version 0, no addons
	out = append(out, visionUser[:]...)
	packet := make([]byte, 8000)
	for {
		n, err := upstream.Read(packet)
		if n > 0 {
			p := packet[:n]
			state.look(p)
			state.Lock()
			command, mode := byte(0), ""
			if state.clientHello && bytes.HasPrefix(p, []byte{0x17, 3, 3}) {
				command, mode = 1, "end"
				if state.tls13 {
					command, mode = 2, "direct"
				}
			} else if !state.serverHello && state.packetsLeft <= 1 {
				command, mode = 1, "end"
			}
			long := state.clientHello
			state.Unlock()
			pad := rand.Intn(256)
			if long && n < 900 {
				pad = 900 - n + rand.Intn(500)
			}
			out = append(out, command, byte(n>>8), byte(n), byte(pad>>8), byte(pad))
			out = append(append(out, p...), make([]byte, pad)...)
			if _, err := secure.Write(out); err != nil {
				return ""
			}
			out = nil
			if mode != "" {
				return mode
			}
		}
		if err != nil {
			if len(out) > 0 {
				secure.Write(out)
			}
			secure.CloseWrite()
			return ""
		}
	}
}

func parseUser(text string) error {
	raw, err := hex.DecodeString(strings.ReplaceAll(text, "-", ""))
	if err != nil || len(raw) != 16 {
		return errors.New("the user id is not a UUID")
	}
	copy(visionUser[:], raw)
	return nil
}
