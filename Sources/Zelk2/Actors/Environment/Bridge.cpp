/*
 * Simulates and draws a sagging bridge. OnActivated turns the event parameters into width, sag
 * limit and look, and creates the pieces. Each OnUpdate collects the players on the bridge, eases
 * the depths under the outermost two, puts the players on the surface, and only then sends the sag
 * and hangs the pieces, so both use this frame's depths. Sag received from the server is kept
 * apart from the local sag and joins it only in GetShownDepth.
 */
#include "Zelk2/Actors/Environment/Bridge.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The look of each bridge kind (parameter byte 2): its metadata, its piece widths used in turn, and the first piece's shift. */
		struct Look
		{
			std::int32_t Kind;
			Haxel::Containers::StringView Path;
			Haxel::Containers::ArrayView<const std::int32_t> PieceWidths;
			std::int32_t PieceOffset;
		};
		constexpr std::int32_t StoneWidths[] = {15, 9, 10, 9, 15, 9, 15};
		constexpr std::int32_t VineWidths[] = {7, 7, 7, 7, 10, 7, 7, 7, 7};
		constexpr std::int32_t StoneRedWidths[] = {10, 11, 11, 12};
		constexpr std::int32_t LogWidths[] = {13, 13, 13};
		constexpr std::int32_t GemWidths[] = {14};
		constexpr std::int32_t LabWidths[] = {14};
		constexpr std::int32_t RopeWidths[] = {13, 13, 10, 13, 13, 12, 11};
		// The reference fixes the count at 6, so adding a kind to the header's table stops
		// compilation here until this number, and with it Looks, is revisited.
		constexpr const KindMetadata (&Kinds)[6] = Bridge::Content::MetadataPaths;
		constexpr Look Looks[] = {
			{1, Kinds[0].Path, StoneWidths, 0},
			{2, Kinds[1].Path, VineWidths, 8},
			{3, Kinds[2].Path, StoneRedWidths, 0},
			{4, Kinds[3].Path, LogWidths, 0},
			{5, Kinds[4].Path, GemWidths, 0},
			{6, Kinds[5].Path, LabWidths, 12},
		};
		/** Every other kind is a rope bridge. */
		constexpr Look RopeLook = {0, Bridge::Content::RopePath, RopeWidths, 0};

		/** The bridge's surface lies this far above its event position, and its box as far below. */
		constexpr float SurfaceLift = 6.0f;
		/** Its box reaches this far past either end. */
		constexpr float BoxMargin = 16.0f;
		/** Players this far beyond either end still stand on it. */
		constexpr float ContactMargin = 20.0f;
		/** Players up to this far above the surface stand on it. */
		constexpr float ContactAbove = 27.0f;
		constexpr float MaxSagLimit = 38.0f;
		/** The share of the distance left that the sag keeps per 60-Hz frame. */
		constexpr float SagKept = 0.9f;
		/** A contact point that jumps this far restarts its side's depth at 0. */
		constexpr float ContactJump = 64.0f;
		constexpr float FlatDepth = 0.001f;
		/** Frames between two sag updates of the server. */
		constexpr float SyncInterval = 3.0f;
		constexpr float OffsetScale = 512.0f;
		constexpr float DepthScale = 256.0f;
		/** Pieces are made while they start within the width and this much more. */
		constexpr std::int32_t PieceOverhang = 4;
		constexpr float PieceShift = 16.0f;

		// The result refers to a constant table, which is why the bridge can keep a bare pointer
		// to its widths.
		const Look& findLook(std::int32_t kind) noexcept
		{
			for (const Look& look : Looks) {
				if (look.Kind == kind) {
					return look;
				}
			}
			return RopeLook;
		}

		template<class T>
		T readLittleEndian(const std::uint8_t* bytes) noexcept
		{
			std::uint32_t value = 0;
			for (std::size_t i = sizeof(T); i-- > 0;) {
				value = (value << 8) | bytes[i];
			}
			// The narrowing restores the sign: the bytes FF FF read as int16 give -1.
			return T(value);
		}

		template<class T>
		void writeLittleEndian(std::uint8_t* bytes, T value) noexcept
		{
			auto raw = std::uint32_t(value);
			for (std::size_t i = 0; i < sizeof(T); i++) {
				bytes[i] = std::uint8_t(raw >> (8 * i));
			}
		}

		/** The depth of the curve through (x1, d1) and (x2, d2) at offset `n` of a bridge `width` wide. */
		float curveDepth(float n, float x1, float d1, float x2, float d2, float width) noexcept
		{
			// Three parts: a quarter sine from the left end down to x1, a straight line from x1 to
			// x2, and a quarter sine back up to the right end. With x1 = 100 and d1 = 10, offset
			// 50 hangs about 7.1 deep. The inner checks avoid dividing by zero when a contact lies
			// on or beyond an end, or when both contacts coincide.
			if (d1 <= FlatDepth && d2 <= FlatDepth) {
				return 0.0f;
			}
			if (x1 > n) {
				return (x1 > 0.0f ? d1 * std::sin(0.5f * std::numbers::pi_v<float> * n / x1) : d1);
			}
			if (x2 < n) {
				return (width > x2 ? d2 * std::sin(0.5f * std::numbers::pi_v<float> * (width - n) / (width - x2)) : d2);
			}
			return (x2 > x1 ? d1 + (n - x1) / (x2 - x1) * (d2 - d1) : d1);
		}
	}

	Bridge::Bridge()
		: _bridgeType(0), _bridgeWidth(0), _maxSag(0.0f), _pieceWidths(RopeWidths), _pieceWidthCount(std::int32_t(std::size(RopeWidths))),
		  _pieceOffset(0), _leftX(0.0f), _leftDepth(0.0f), _rightX(0.0f), _rightDepth(0.0f), _remoteLeftX(0.0f), _remoteLeftDepth(0.0f),
		  _remoteRightX(0.0f), _remoteRightDepth(0.0f), _syncTimer(0.0f), _syncActive(false)
	{
	}

	Bridge::~Bridge()
	{
		ReleasePlayers();
	}

	void Bridge::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 2, Content::MetadataPaths, RopeLook.Path);
	}

	Haxel::Containers::SmallVector<std::int32_t, 0> Bridge::GetPieceOffsets(std::int32_t bridgeType, std::int32_t width)
	{
		const Look& look = findLook(bridgeType);
		const auto widthOf = [&](std::size_t k) { return look.PieceWidths[k % look.PieceWidths.size()]; };
		Haxel::Containers::SmallVector<std::int32_t, 0> offsets;
		// Each offset is a piece's middle, and the step to the next is half the sum of both
		// widths, in whole pixels. A rope bridge 16 wide gets 6 and 19; the next, 30, is past the
		// limit of 20. The 64-bit sum cannot overflow for widths near the int32 limit.
		std::int64_t h = widthOf(0) / 2 - look.PieceOffset;
		for (std::size_t i = 0; h <= std::int64_t(width) + PieceOverhang; i++) {
			offsets.push_back(std::int32_t(h));
			h += (widthOf(i) + widthOf(i + 1)) / 2;
		}
		return offsets;
	}

	bool Bridge::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		// The width is a little-endian 16-bit count of 16-pixel units: bytes 20 and 0 give 320
		// pixels.
		_bridgeWidth = std::int32_t(std::uint16_t(p[0] | (p[1] << 8))) * 16;
		// A bridge never reaches past the level: a hostile width of a million pixels would otherwise
		// make some 100,000 pieces, each with its own render command.
		if (Tiles::TileMap* tiles = (_level != nullptr ? _level->GetTileMap() : nullptr)) {
			const std::int32_t levelWidth = std::max(tiles->GetLevelBounds().X, 0);
			if (_bridgeWidth > levelWidth) {
				LOGW("A bridge {} pixels wide is cut to the level's width of {} pixels", _bridgeWidth, levelWidth);
				_bridgeWidth = levelWidth;
			}
		}
		_bridgeType = p[2];
		// Byte 3 divides the width, so a larger value means a stiffer bridge: 320 pixels with 20
		// sag at most 16, while 5 would give 64 and is cut to 38. Zero means a flat bridge and
		// must not reach the division.
		if (p[3] == 0) {
			_maxSag = 0.0f;
		} else {
			_maxSag = std::min(std::round(float(_bridgeWidth) / float(p[3])), MaxSagLimit);
		}
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		// The move has to come before the hitbox and the pieces, which are both laid out from the
		// lifted position.
		MoveBy(Vorn::Vector2f(0.0f, -SurfaceLift));

		const Look& look = findLook(_bridgeType);
		RequestMetadata(look.Path);
		_pieceWidths = look.PieceWidths.data();
		_pieceWidthCount = std::int32_t(look.PieceWidths.size());
		_pieceOffset = look.PieceOffset;
		SetAnimation(Content::PiecesAnimation);
		OnUpdateHitbox();

		// A dedicated server draws nothing: it keeps no pieces.
		if (ContentResolver::Get().IsHeadless()) {
			return true;
		}
		const Haxel::Containers::SmallVector<std::int32_t, 0> offsets = GetPieceOffsets(_bridgeType, _bridgeWidth);
		_pieces.reserve(offsets.size());
		for (std::int32_t offset : offsets) {
			Piece& piece = _pieces.emplace_back();
			piece.Position = Vorn::Vector2f(_position.X + float(offset) - PieceShift, _position.Y);
			piece.Sprite.Create();
		}
		return true;
	}

	void Bridge::OnUpdateHitbox()
	{
		// The box ignores the sag; OnUpdate finds the players on the bridge by their positions,
		// not through this box.
		_hitbox = Vorn::AABBf(_position.X - BoxMargin, _position.Y - SurfaceLift, _position.X + float(_bridgeWidth) + BoxMargin,
			_position.Y + SurfaceLift);
	}

	float Bridge::GetTargetDepth(float offset) const noexcept
	{
		if (_bridgeWidth <= 0) {
			return 0.0f;
		}
		// Half a sine wave, deepest in the middle: at 320 wide with a sag of 16, offset 160 gives
		// 16 and offset 80 about 11.3. Contacts in the margin beyond an end are clamped to that
		// end, where the depth is 0.
		const float r = std::clamp(offset / float(_bridgeWidth), 0.0f, 1.0f);
		return _maxSag * std::sin(std::numbers::pi_v<float> * r);
	}

	void Bridge::ReleasePlayers()
	{
		if (_level == nullptr) {
			return;
		}
		for (Player* player : _level->GetPlayers()) {
			// Only links to this bridge are cleared, so a player carried by something else keeps
			// its carrier. Called from the destructor, this leaves no player pointing at a
			// destroyed bridge.
			if (player != nullptr && player->_carryingObject == this) {
				player->_carryingObject = nullptr;
			}
		}
	}

	void Bridge::PlaceOnSurface(Player& player, float depth, bool direct)
	{
		// Positive moves the player down: with the bridge at Y 100 and a depth of 10 the surface
		// is at 104, so a hitbox bottom at 101 gives 3.
		const float delta = (_position.Y - SurfaceLift + depth) - player._hitbox.B;
		if (!direct) {
			player.SetPosition(Vorn::Vector2f(player._position.X, player._position.Y + delta));
			return;
		}
		// Without SetPosition, the hitbox and the frame position have to be shifted by hand to
		// agree with the new position, and Moved set to mark the change.
		player._position.Y += delta;
		player._hitbox.T += delta;
		player._hitbox.B += delta;
		player._framePosition = player._position;
		if (!player.GetState(ActorState::NoTreeProxy)) {
			player.SetState(ActorState::Moved, true);
		}
	}

	void Bridge::OnUpdate(float timeMult)
	{
		OnUpdateHitbox();
		if (_level == nullptr) {
			return;
		}

		// 1. The players standing on it, in the level's order; the others it carried are let go.
		Player* contacts[MaxContacts];
		float offsets[MaxContacts];
		std::int32_t count = 0;
		for (Player* player : _level->GetPlayers()) {
			if (player == nullptr) {
				continue;
			}
			const float dx = player->_position.X - _position.X;
			const float dy = player->_position.Y - _position.Y;
			// The count test comes first because it also guards the two arrays: a player beyond
			// the eighth fails it and is let go below. A player moving upwards does not stand, so
			// a jump releases the link.
			const bool stands = count < MaxContacts && dx >= -ContactMargin && dx <= float(_bridgeWidth) + ContactMargin && dy > -ContactAbove &&
								dy < _maxSag && player->_velocity.Y >= 0.0f;
			if (stands) {
				contacts[count] = player;
				offsets[count] = dx;
				count++;
			} else if (player->_carryingObject == this) {
				player->_carryingObject = nullptr;
			}
		}

		// 2. to 6. The depth under the outermost contacts eases towards the curve's.
		const float f = 1.0f - std::pow(SagKept, timeMult);
		float depths[MaxContacts];
		if (count >= 2) {
			const float j = *std::min_element(offsets, offsets + count);
			const float i = *std::max_element(offsets, offsets + count);
			// The jump test compares with last frame's contact, so _leftX and _rightX may only be
			// overwritten afterwards.
			_leftDepth = (std::abs(_leftX - j) < ContactJump ? _leftDepth + (GetTargetDepth(j) - _leftDepth) * f : 0.0f);
			_rightDepth = (std::abs(_rightX - i) < ContactJump ? _rightDepth + (GetTargetDepth(i) - _rightDepth) * f : 0.0f);
			_leftX = j;
			_rightX = i;
			for (std::int32_t k = 0; k < count; k++) {
				const float dx = offsets[k];
				// When all contacts share one offset, j equals i and this branch takes them all,
				// which keeps the interpolation below from dividing by zero. Otherwise a player
				// halfway between depths 10 and 20 gets 15.
				if (dx <= j) {
					depths[k] = _leftDepth;
				} else if (dx >= i) {
					depths[k] = _rightDepth;
				} else {
					depths[k] = _leftDepth + (dx - j) / (i - j) * (_rightDepth - _leftDepth);
				}
			}
		} else if (count == 1) {
			// Starting from the deeper side keeps the bridge from snapping up when one of two
			// players leaves. Both sides then become the same point.
			float depth = std::max(_leftDepth, _rightDepth);
			depth += (GetTargetDepth(offsets[0]) - depth) * f;
			_leftX = _rightX = offsets[0];
			_leftDepth = _rightDepth = depth;
			depths[0] = depth;
		} else {
			// The contact offsets stay where they were, so the empty bridge rises in its last
			// shape. The depths only approach 0; FlatDepth decides when they count as flat, after
			// 88 frames of timeMult 1 from a depth of 10.
			_leftDepth -= _leftDepth * f;
			_rightDepth -= _rightDepth * f;
		}
		for (std::int32_t k = 0; k < count; k++) {
			Player& player = *contacts[k];
			// A link to another carrier is not taken over, though the player is still placed on
			// the surface.
			if (player._carryingObject == this || player._carryingObject == nullptr) {
				player._carryingObject = this;
				player._canDoubleJump = true;
			}
			PlaceOnSurface(player, depths[k], count >= 2);
		}

		UpdateServerSync(timeMult);
		UpdatePieces();
	}

	void Bridge::UpdateServerSync(float timeMult)
	{
		if (!_level->IsServer() || _level->IsLocalSession()) {
			return;
		}
		const bool sagging = (_leftDepth > FlatDepth || _rightDepth > FlatDepth);
		// _syncActive remembers that the last update sent was a sagging one, so one more goes out
		// after the bridge is flat and clients do not keep an old sag.
		if (!sagging && !_syncActive) {
			return;
		}
		_syncTimer -= timeMult;
		if (_syncTimer > 0.0f) {
			return;
		}
		_syncActive = sagging;
		_syncTimer = SyncInterval;
		std::uint8_t update[SagUpdateSize];
		// Fixed point: offset 100.5 is sent as 51456. The deepest sag, 38, becomes 9728 and fits
		// an int16, and a depth at or below FlatDepth truncates to 0.
		writeLittleEndian(update, std::int32_t(_leftX * OffsetScale));
		writeLittleEndian(update + 4, std::int16_t(_leftDepth * DepthScale));
		writeLittleEndian(update + 6, std::int32_t(_rightX * OffsetScale));
		writeLittleEndian(update + 10, std::int16_t(_rightDepth * DepthScale));
		_level->SendPacket(this, update);
	}

	float Bridge::GetShownDepth(float offset) const noexcept
	{
		const float width = float(_bridgeWidth);
		// The remote depths are 0 until an update arrives, which makes that curve flat. In this
		// class the result only moves the pieces; players are placed by the local depths.
		const float remote = curveDepth(offset, _remoteLeftX, _remoteLeftDepth, _remoteRightX, _remoteRightDepth, width);
		const float local = curveDepth(offset, _leftX, _leftDepth, _rightX, _rightDepth, width);
		return std::max(remote, local);
	}

	void Bridge::UpdatePieces()
	{
		if (_pieces.empty()) {
			return;
		}
		const auto widthOf = [&](std::int32_t k) { return _pieceWidths[k % _pieceWidthCount]; };
		// This must step exactly as GetPieceOffsets does, or the pieces would shift sideways from
		// where OnActivated put them.
		std::int32_t n = widthOf(0) / 2 - _pieceOffset;
		for (std::int32_t i = 0; i < std::int32_t(_pieces.size()); i++) {
			const float offset = float(n);
			_pieces[i].Position = Vorn::Vector2f(_position.X + offset - PieceShift, _position.Y + GetShownDepth(offset));
			n += (widthOf(i) + widthOf(i + 1)) / 2;
		}
	}

	bool Bridge::OnDraw(Vorn::RenderQueue& queue)
	{
		const Resources::AnimationEntry* animation = _animation;
		if (animation == nullptr || animation->Graphics == nullptr || animation->FrameCount <= 0) {
			return true;
		}
		const Resources::GenericGraphicResource& graphics = *animation->Graphics;
		for (std::int32_t i = 0; i < std::int32_t(_pieces.size()); i++) {
			PieceSprite::Placement placement;
			// The frames repeat along the bridge: with 3 frames, piece 3 shows the first again.
			// The FrameCount check above keeps the modulo valid.
			placement.Source = graphics.GetFrameRect(animation->FrameOffset + i % animation->FrameCount);
			placement.Size = Vorn::Vector2f(float(placement.Source.W), float(placement.Source.H));
			placement.Position = _pieces[i].Position;
			placement.Layer = _renderer.GetLayer();
			placement.PaletteOffset = animation->PaletteOffset;
			_pieces[i].Sprite.Draw(queue, graphics, placement);
		}
		return true;
	}

	void Bridge::OnRpcReceived(Haxel::IO::Stream& src)
	{
		std::uint8_t update[SagUpdateSize];
		const std::int64_t read = src.Read(update, SagUpdateSize);
		// A short update would leave the values it lacks at whatever the buffer held: it is dropped whole.
		if (read != SagUpdateSize) {
			LOGW("A bridge's sag update of {} bytes is shorter than its {} bytes; it is ignored", std::max<std::int64_t>(read, 0), SagUpdateSize);
			return;
		}
		// The limits match what OnUpdate can produce: contacts up to 20 pixels past either end,
		// and depths from 0 to _maxSag. The byte positions 0, 4, 6 and 10 must stay those
		// UpdateServerSync writes.
		const float width = float(_bridgeWidth);
		const auto offset = [&](const std::uint8_t* bytes) {
			return std::clamp(float(readLittleEndian<std::int32_t>(bytes)) / OffsetScale, -ContactMargin, width + ContactMargin);
		};
		const auto depth = [&](const std::uint8_t* bytes) {
			return std::clamp(float(readLittleEndian<std::int16_t>(bytes)) / DepthScale, 0.0f, _maxSag);
		};
		_remoteLeftX = offset(update);
		_remoteLeftDepth = depth(update + 4);
		_remoteRightX = offset(update + 6);
		_remoteRightDepth = depth(update + 10);
	}
}
