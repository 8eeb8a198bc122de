#pragma once

#include "Shared/Containers/Function.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Rendering/UpscaleRenderPass.h"
#include "Zelk2/UI/Canvas.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Texture;
}

namespace Zelk2
{
	class IRootController;

	namespace Resources
	{
		struct Metadata;
	}
}

namespace Zelk2::UI
{
	/**
		The screen the root controller shows while it waits for something that has no screen of its
		own: after the intro while the start-up content check still runs (light, with a callback that
		goes on to the menu), and while a connection given on the command line is made (dark, without
		one; the multiplayer code replaces the screen). It shows an animated icon in the bottom-right
		corner over white (or black), a thin bar left of it while a conversion reports its progress,
		and after a minute darkens and fades in a slowly drifting aura of soft coloured blobs. It takes
		no input and never leaves by itself. Main thread.
	*/
	class LoadingHandler : public IScreenHandler
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xFE2560F950DD2880ull, IScreenHandler)

		/** Asked once per frame, given the root controller, until it returns true; then dropped. */
		using Callback = Haxel::Containers::Function<bool(IRootController*)>;

		/** The aura texture's side in texels. */
		static constexpr std::int32_t AuraSize = 128;
		/** Seconds of waiting before the screen darkens and the aura fades in. */
		static constexpr float AuraDelay = 60.0f;

		/** `dark`: a black background from the start. Logs (Assert level) when "UI/Loading" is missing and shows only the background then. */
		LoadingHandler(IRootController* root, bool dark);
		~LoadingHandler() override;

		/** Stored by the creator after construction; empty for none. */
		void SetCallback(Callback&& callback);

		Vorn::Vector2i GetViewSize() override;
		void OnBeginFrame() override;
		void OnInitializeViewport(std::int32_t width, std::int32_t height) override;

		/** Icon fade-in, 0 to 1. */
		float GetFadeIn() const noexcept { return _fadeIn; }
		/** The bar's shown progress, 0 to 1; negative while no bar is shown. */
		float GetProgress() const noexcept { return _progress; }
		float GetProgressAlpha() const noexcept { return _progressAlpha; }
		/** 0 white background, 1 black. */
		float GetDarkness() const noexcept { return _darkness; }
		float GetAuraAlpha() const noexcept { return _auraAlpha; }
		bool HasCallback() const noexcept { return static_cast<bool>(_callback); }
		const Vorn::Texture* GetAuraTexture() const noexcept { return _auraTexture.get(); }
		/** The drawing surface, for tests that read what it draws. */
		Canvas& GetCanvas() noexcept { return *_canvas; }

		/** The RGBA8 pixels of the aura texture (white, alpha a soft disc), AuraSize × AuraSize. */
		static void FillAuraPixels(std::uint32_t* pixels);

	private:
		class LoadingCanvas : public Canvas
		{
		public:
			explicit LoadingCanvas(LoadingHandler* handler) : _handler(handler) {}
			bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		private:
			LoadingHandler* _handler;
		};

		IRootController* _root;
		Rendering::UpscaleRenderPass _upscalePass;
		std::unique_ptr<Vorn::Texture> _auraTexture;
		std::unique_ptr<LoadingCanvas> _canvas;
		Resources::Metadata* _metadata;
		Callback _callback;
		Vorn::TimeStamp _startTime;
		float _elapsed;
		float _fadeIn;
		float _progress;
		float _progressAlpha;
		float _darkness;
		float _auraAlpha;

		void CreateAuraTexture();
		void Draw(Canvas& canvas);
		/** The aura's nine blobs; true when it was drawn. */
		bool DrawAura(Canvas& canvas, Vorn::Vector2i view);
	};
}
