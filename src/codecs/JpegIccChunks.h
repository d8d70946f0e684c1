#pragma once
// Joins the APP2 "ICC_PROFILE" chunks of a JPEG file into the colour profile
// they carry. Each chunk's payload is the identifier with its NUL, a sequence
// number from 1, the chunk count, then that part of the profile. Whoever finds
// the APP2 segments (the decoder's saved markers, a scan of the header bytes)
// hands each one to add(); the rules of joining live only here. One object is
// one file's chunks.

#include <QByteArray>
#include <QByteArrayView>

#include <map>

namespace ImageCodecs {

class JpegIccChunks
{
public:
    // "ICC_PROFILE" and its NUL.
    static QByteArrayView identifier();
    // Identifier, sequence number and count.
    static constexpr qsizetype headerSize = 14;

    // True when an APP2 payload is a profile chunk: the identifier and room
    // for sequence number and count.
    static bool isChunk(QByteArrayView app2Payload);

    // Takes one APP2 payload; anything that is no profile chunk is passed over.
    void add(QByteArrayView app2Payload);
    // True while no profile chunk has been added.
    bool isEmpty() const { return !m_seen; }
    // The chunks' data joined in sequence order; empty unless every chunk has
    // a sequence number from 1 to its count, all counts agree, no number comes
    // twice and none is missing.
    QByteArray profile() const;

private:
    std::map<int, QByteArray> m_chunks;
    int m_count = 0;
    bool m_seen = false;
    bool m_consistent = true;
};

} // namespace ImageCodecs
