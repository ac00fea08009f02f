// The HTTP upgrade transport: an HTTP/1.1 GET asking to switch protocols, then the raw stream
// on the same connection.
package main

import (
	"bufio"
	"context"
	"errors"
	"fmt"
	"io"
	"math"
	gonet "net"
	"net/http"
	"strings"
	"time"
)

// How long the server may take to answer the upgrade, and how long its answer may be.
const (
	upgradeTimeout   = 10 * time.Second
	upgradeMaxAnswer = 64 << 10
)

// upgradedConn reads what the server sent after its answer before the rest of the connection.
type upgradedConn struct {
	gonet.Conn
	reader *bufio.Reader
}

func (c *upgradedConn) Read(b []byte) (int, error) {
	if c.reader.Buffered() > 0 {
		return c.reader.Read(b)
	}
	return c.Conn.Read(b)
}

func openHTTPUpgrade(ctx context.Context, conn gonet.Conn, host, path string) (gonet.Conn, error) {
	upgraded, _, err := upgrade(ctx, conn, host, path, nil)
	return upgraded, err
}

// upgrade asks the server at the other end of `conn` to switch to the raw stream (with `extra`
// headers) and answers the stream with the server's answer.
func upgrade(ctx context.Context, conn gonet.Conn, host, path string, extra http.Header) (*upgradedConn, *http.Response, error) {
	deadline := time.Now().Add(upgradeTimeout)
	if d, ok := ctx.Deadline(); ok && d.Before(deadline) {
		deadline = d
	}
	var request strings.Builder
	fmt.Fprintf(&request, "GET %s HTTP/1.1\r\nHost: %s\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n", path, host)
	for name, values := range extra {
		for _, value := range values {
			fmt.Fprintf(&request, "%s: %s\r\n", name, value)
		}
	}
	request.WriteString("\r\n")
	if strings.ContainsAny(host+path, " \r\n") || !headersPlain(extra) {
		return nil, nil, errors.New("the upgrade's host, path or headers hold a space or line break")
	}
	conn.SetDeadline(deadline)
	if _, err := conn.Write([]byte(request.String())); err != nil {
		return nil, nil, err
	}
	limited := &io.LimitedReader{R: conn, N: upgradeMaxAnswer}
	reader := bufio.NewReader(limited)
	response, err := http.ReadResponse(reader, nil)
	if err != nil {
		return nil, nil, err
	}
	limited.N = math.MaxInt64
	response.Body.Close()
	if response.StatusCode != http.StatusSwitchingProtocols {
		return nil, nil, fmt.Errorf("the server answered %d to the upgrade", response.StatusCode)
	}
	conn.SetDeadline(time.Time{})
	return &upgradedConn{Conn: conn, reader: reader}, response, nil
}

// headersPlain: no header name or value holds a line break.
func headersPlain(h http.Header) bool {
	for name, values := range h {
		for _, value := range values {
			if strings.ContainsAny(name+value, "\r\n") {
				return false
			}
		}
	}
	return true
}
