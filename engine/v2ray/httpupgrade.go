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
	deadline := time.Now().Add(upgradeTimeout)
	if d, ok := ctx.Deadline(); ok && d.Before(deadline) {
		deadline = d
	}
	if strings.ContainsAny(host+path, "\r\n ") {
		return nil, errors.New("the upgrade's host or path holds a space or line break")
	}
	conn.SetDeadline(deadline)
	request := fmt.Sprintf("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", path, host)
	if _, err := conn.Write([]byte(request)); err != nil {
		return nil, err
	}
	limited := &io.LimitedReader{R: conn, N: upgradeMaxAnswer}
	reader := bufio.NewReader(limited)
	response, err := http.ReadResponse(reader, nil)
	if err != nil {
		return nil, err
	}
	limited.N = math.MaxInt64
	response.Body.Close()
	if response.StatusCode != http.StatusSwitchingProtocols {
		return nil, fmt.Errorf("the server answered %d to the upgrade", response.StatusCode)
	}
	conn.SetDeadline(time.Time{})
	return &upgradedConn{Conn: conn, reader: reader}, nil
}
