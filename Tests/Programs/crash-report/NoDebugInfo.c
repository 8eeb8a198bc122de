/* Built without debugging information: frames in here have a module and a symbol but no source. */
typedef unsigned long (*NoDebugCallback)(void);

volatile unsigned long noDebugResult;

unsigned long NoDebugCall(NoDebugCallback callback)
{
	noDebugResult = callback();
	return noDebugResult;
}
