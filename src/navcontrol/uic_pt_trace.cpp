/*
 * Discards the text it is given, so a trace call does nothing beyond evaluating its argument.
 */
#include "navcontrol/uic_pt_trace.h"

void UIC_PT_Trace(const WCHAR*) {}
