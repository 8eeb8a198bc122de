/*
 * Places split-screen sounds by finding the view whose camera is nearest and giving the base class
 * an offset from that camera instead of a level position. computePosition does the conversion and
 * UpdatePosition repeats it for the current source. Both read the view list, which is only a view
 * of the level's own array and has to be replaced through SetViewports when that changes.
 */
#include "Zelk2/LevelHandler/SplitscreenAudioPlayer.h"

#include "Vorn/ServiceLocator.h"
#include "Zelk2/Rendering/PlayerViewport.h"

namespace Zelk2
{
	SplitscreenAudioPlayer::SplitscreenAudioPlayer(ViewportList viewports, Vorn::AudioBuffer* buffer) : AudioBufferPlayer(buffer), _viewports(viewports) {}

	SplitscreenAudioPlayer::~SplitscreenAudioPlayer() = default;

	std::int32_t SplitscreenAudioPlayer::FindNearestViewport(float x, float y) const noexcept
	{
		std::int32_t nearest = -1;
		float nearestDistance = 0.0f;
		for (std::size_t i = 0; i < _viewports.size(); i++) {
			const Vorn::Vector2f& camera = _viewports[i]->_focus;
			const float dx = x - camera.X;
			const float dy = y - camera.Y;
			const float distance = dx * dx + dy * dy;
			// The first view is taken whatever its distance, and the strict comparison keeps the
			// earlier of two equally near ones. Squared distances give the same order without a
			// root.
			if (nearest < 0 || distance < nearestDistance) {
				nearest = std::int32_t(i);
				nearestDistance = distance;
			}
		}
		return nearest;
	}

	void SplitscreenAudioPlayer::UpdatePosition()
	{
		if (_source == Vorn::IAudioDevice::UnavailableSource) {
			return;
		}
		Vorn::IAudioDevice& device = Vorn::ServiceLocator::Get().GetAudioDevice();
		device.setSourcePosition(_source, computePosition(device, _position, isSourceRelative(), hasAngleFlag()));
	}

	Vorn::Vector3f SplitscreenAudioPlayer::computePosition(const Vorn::IAudioDevice& device, const Vorn::Vector3f& position, bool relative, bool angleMode)
	{
		// Relative and angle positions are not level coordinates, so they go to the base
		// calculation unchanged, as does everything when the list is empty.
		const std::int32_t nearest = (relative || angleMode ? -1 : FindNearestViewport(position.X, position.Y));
		if (nearest < 0) {
			return computePositionBase(device, position, relative, angleMode);
		}
		const Vorn::Vector2f& camera = _viewports[std::size_t(nearest)]->_focus;
		// The offset is already relative to the listener, hence true: a sound at X 500 with the
		// camera at 420 lands at 80.
		return computePositionBase(device, Vorn::Vector3f(position.X - camera.X, position.Y - camera.Y, position.Z), true, false);
	}
}
