/*
 * add() checks each chunk's header and keeps its data in a map keyed by sequence number; any bad
 * or clashing header clears m_consistent for good. profile() joins the map in key order only while
 * that flag holds and exactly m_count chunks arrived.
 */
#include "JpegIccChunks.h"

namespace ImageCodecs {

QByteArrayView JpegIccChunks::identifier()
{
    static constexpr char id[] = "ICC_PROFILE";
    return QByteArrayView(id, sizeof(id)); // with the NUL
}

bool JpegIccChunks::isChunk(QByteArrayView app2Payload)
{
    return app2Payload.size() >= headerSize && app2Payload.startsWith(identifier());
}

void JpegIccChunks::add(QByteArrayView app2Payload)
{
    if (!isChunk(app2Payload))
        return;
    m_seen = true;
    const int sequence = quint8(app2Payload.at(12));
    const int count = quint8(app2Payload.at(13));
    if (sequence < 1 || count < 1 || sequence > count || (m_count && count != m_count)
        || m_chunks.count(sequence)) {
        m_consistent = false;
        return;
    }
    m_count = count;
    m_chunks[sequence] = app2Payload.sliced(headerSize).toByteArray();
}

QByteArray JpegIccChunks::profile() const
{
    // Example: a count of 3 with only sequences 1 and 3 gives a map of size 2, so the result is
    // empty.
    if (!m_consistent || m_chunks.empty() || int(m_chunks.size()) != m_count)
        return {};
    QByteArray icc;
    for (const auto &[sequence, data] : m_chunks)
        icc.append(data);
    return icc;
}

} // namespace ImageCodecs
