#pragma once

// A level sound heard in split screen: the listener stays at the origin and each sound is placed
// relative to the camera of the view nearest to it, so that every player hears what happens near
// their own view.

#include "Shared/Containers/ArrayView.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/TypeId.h"

#include <memory>

namespace Zelk2::Rendering
{
	class PlayerViewport;
}

namespace Zelk2
{
	/**
		Made by the level for every sound it plays while it has two or more views, and told the new
		list whenever a view comes or goes. Main thread, like the level.
	*/
	class SplitscreenAudioPlayer : public Vorn::AudioBufferPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, 0x5E0C7A39B2D14F86ull, Vorn::AudioBufferPlayer)

		using ViewportList = Haxel::Containers::ArrayView<const std::unique_ptr<Rendering::PlayerViewport>>;

		SplitscreenAudioPlayer(ViewportList viewports, Vorn::AudioBuffer* buffer);
		~SplitscreenAudioPlayer() override;

		/** The level's views now; the list must stay alive while the player does (the level tells it every change). */
		void SetViewports(ViewportList viewports) noexcept
		{
			_viewports = viewports;
		}
		ViewportList GetViewports() const noexcept
		{
			return _viewports;
		}
		/** Places the sound again relative to the nearest view's camera, once the cameras moved. */
		void UpdatePosition();
		/** The view whose camera is nearest to (x, y): the first of equally near ones; -1 without views. */
		std::int32_t FindNearestViewport(float x, float y) const noexcept;

	protected:
		Vorn::Vector3f computePosition(const Vorn::IAudioDevice& device, const Vorn::Vector3f& position, bool relative, bool angleMode) override;

	private:
		ViewportList _viewports;
	};
}
