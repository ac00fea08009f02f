// Package gun frames a byte stream as gRPC messages of the "gun" tunnel service: each message
// is a protobuf message whose field 1 (bytes) holds one piece of the stream.
package gun

import (
	"bufio"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
)

// MaxMessage is the largest message taken from a peer (gRPC's own default).
const MaxMessage = 4 << 20

// Message frames `data` as one gRPC message: not compressed, its length, and the protobuf
// message whose field 1 (bytes) holds the data.
func Message(data []byte) []byte {
	var length [binary.MaxVarintLen64]byte
	n := binary.PutUvarint(length[:], uint64(len(data)))
	message := make([]byte, 5, 5+1+n+len(data))
	binary.BigEndian.PutUint32(message[1:5], uint32(1+n+len(data)))
	message = append(message, 0x0a)
	message = append(message, length[:n]...)
	return append(message, data...)
}

// ReadMessage reads one gRPC message and answers the bytes of its field 1 (empty when the
// message has none); other fields are skipped.
func ReadMessage(r *bufio.Reader) ([]byte, error) {
	var head [5]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return nil, err
	}
	if head[0] != 0 {
		return nil, errors.New("gun: compressed message")
	}
	size := binary.BigEndian.Uint32(head[1:])
	if size > MaxMessage {
		return nil, fmt.Errorf("gun: message of %d bytes", size)
	}
	message := make([]byte, size)
	if _, err := io.ReadFull(r, message); err != nil {
		return nil, err
	}
	return fieldOne(message)
}

// fieldOne answers field 1 of a protobuf message.
func fieldOne(message []byte) ([]byte, error) {
	var data []byte
	for len(message) > 0 {
		key, n := binary.Uvarint(message)
		if n <= 0 {
			return nil, errors.New("gun: bad field key")
		}
		message = message[n:]
		switch key & 7 {
		case 0:
			_, n = binary.Uvarint(message)
			if n <= 0 {
				return nil, errors.New("gun: bad varint")
			}
			message = message[n:]
		case 2:
			length, n := binary.Uvarint(message)
			if n <= 0 || length > uint64(len(message)-n) {
				return nil, errors.New("gun: bad length")
			}
			if key>>3 == 1 {
				data = append(data, message[n:n+int(length)]...)
			}
			message = message[n+int(length):]
		default:
			return nil, fmt.Errorf("gun: unexpected wire type %d", key&7)
		}
	}
	return data, nil
}
