// The senders' side of the level packets' layouts: the writers, one per record, from the layouts'
// data file, each record's fields in wire order.

#include "Zelk2/Multiplayer/LevelPackets.h"

#include "Zelk2/Multiplayer/PacketWriter.h"

namespace Zelk2::Multiplayer::LevelPackets
{
#include "Zelk2/Multiplayer/LevelPacketWriters.inc"
}
