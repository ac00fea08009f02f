// The shadowsocks outbound for the 2022 ciphers ("2022-blake3-…"): the host document's entry
// translated for velmorin/ss2022's client, over the engine's marked sockets, and its streams as
// the core's batches.
package main

import (
	stdnet "net"

	"velmorin/ss2022"

	"v2ray.com/core/common/buf"
)

type ss2022Spec struct {
	Tag        string `json:"tag"`
	Server     string `json:"server"`
	ServerPort int    `json:"server_port"`
	Method     string `json:"method"`
	Password   string `json:"password"`
}

func newSS2022Outbound(spec ss2022Spec) (*clientOutbound, error) {
	client, err := ss2022.NewClient(ss2022.Config{Server: spec.Server, Port: spec.ServerPort,
		Method: spec.Method, Password: spec.Password, Dial: markedDialer(ss2022.DialTimeout).DialContext})
	if err != nil {
		return nil, err
	}
	o := newClientOutbound("shadowsocks", spec.Tag, "")
	o.client = client
	o.logDials = true
	o.stream = newSS2022Stream
	return o, nil
}

// ss2022Stream gives the core each chunk the server sent as one batch of its buffers, and sends
// each batch of the core's in as few chunks as it can, rather than a 2 KiB buffer at a time.
type ss2022Stream struct {
	gatheredStream
	chunks interface{ ReadChunk() ([]byte, error) }
}

func newSS2022Stream(conn stdnet.Conn) stdnet.Conn {
	return &ss2022Stream{gatheredStream: gatheredStream{conn}, chunks: conn.(interface{ ReadChunk() ([]byte, error) })}
}

func (s *ss2022Stream) ReadMultiBuffer() (buf.MultiBuffer, error) {
	chunk, err := s.chunks.ReadChunk()
	if err != nil {
		return nil, err
	}
	return buf.MergeBytes(nil, chunk), nil
}
