#include "Vorn/Input/JoyMappingTable.h"

namespace Vorn::Implementation
{
	namespace
	{
		// The generic "xinput" entry stays last among the device lines: pads without an entry of
		// their own fall back to it.
		constexpr Haxel::Containers::StringView BuiltInJoyMappings[] = {
			"03008fe54c050000cc09000000006800,Sony DualShock 4,a:b0,b:b1,back:b4,dpdown:b12,dpleft:b13,dpright:b14,dpup:b11,guide:b5,leftshoulder:b9,leftstick:b7,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b10,rightstick:b8,righttrigger:a5,rightx:a2,righty:a3,start:b6,touchpad:b15,x:b2,y:b3",
			"xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b8,lefttrigger:a4,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,righttrigger:a5,rightx:a2,righty:a3,start:b7,x:b2,y:b3,",
		};
	}

	Haxel::Containers::ArrayView<const Haxel::Containers::StringView> GetBuiltInJoyMappings() noexcept
	{
		return Haxel::Containers::ArrayView<const Haxel::Containers::StringView>(BuiltInJoyMappings);
	}
}
